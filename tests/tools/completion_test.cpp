// The bash completion installed for every command but ode-plot, sourced
// into a plain bash: what it offers at each position, sorted.  The options
// it offers are checked against the ones each command's --help names, so
// that the two cannot drift apart.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::runProgram;
using test_support::splitLines;
using test_support::TemporaryDirectory;
using Words = std::vector<std::string>;

// Calls the completion function directly in a non-interactive bash, with the words of a command
// line and the cursor on the last one, and compares what it leaves in COMPREPLY with the expected
// list. For the commands that take options, that list is parsed from the usage lines of their
// --help. The words must include at least the command name, and an empty last word stands for a
// position where nothing is typed yet. The shell enters the given folder first, so file names are
// offered from there.
Words completions(const std::string& folder, const Words& words) {
    std::string line = "cd '" + folder + "' && source '" + std::string(ODE_COMPLETION) + "' && COMP_WORDS=(";
    for (const auto& word : words) {
        line += "'" + word + "' ";
    }
    // {"ode-bvp", "--c", "5", ""} gives COMP_CWORD=3, the index of the empty word. The test for an
    // empty COMPREPLY is needed because printf without arguments still prints a newline, which
    // would read as one empty offer instead of none.
    line += ") && COMP_CWORD=" + std::to_string(words.size() - 1) + " && _ode_exercises '" + words.front() +
            "' && { [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\" | sort; }";
    ProgramRun run;
    run.program = "/bin/bash";
    run.arguments = {"-c", line};
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return splitLines(result.out);
}

// The options the usage lines of --help name, sorted.
Words optionsInUsage(const std::string& program) {
    ProgramRun run;
    run.program = program;
    run.arguments = {"--help"};
    const ProgramResult help = runProgram(run);
    EXPECT_EQ(help.exitStatus, 0);
    Words found;
    for (const std::string& line : splitLines(help.out)) {
        // Continuation lines are indented by seven spaces, the width of "usage: ". The first line
        // of another form ends the scan, so options mentioned in the text below are not counted.
        if (line.rfind("usage: ", 0) != 0 && line.rfind("       ", 0) != 0) {
            break;
        }
        // An option must follow the line's start, a bracket, a space or a bar, so the hyphen
        // inside "ode-bvp" does not start one. From "[--c C]" the second group takes "--c" without
        // the bracket.
        const std::regex option("(^|[[ |])(--?[a-z][-a-z]*)");
        for (auto it = std::sregex_iterator(line.begin(), line.end(), option); it != std::sregex_iterator(); ++it) {
            found.push_back((*it)[2]);
        }
    }
    std::sort(found.begin(), found.end());
    // std::unique drops only neighbouring duplicates, so the sort has to come first.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

TEST(Completion, OffersEachCommandsOwnOptionsAsItsHelpNamesThem) {
    TemporaryDirectory dir;
    const struct {
        const char* command;
        const char* program;
    } commands[] = {
        {"ode-convergence", CONVERGENCE_STUDY_PROGRAM},
        {"ode-bvp", ODE_BVP_PROGRAM},
        {"ode-euler", ODE_EULER_PROGRAM},
    };
    for (const auto& c : commands) {
        const Words usage = optionsInUsage(c.program);
        // Guards the comparisons below: if the usage lines could not be parsed, an empty list
        // might match an empty completion.
        EXPECT_GE(usage.size(), 5U) << c.command;
        EXPECT_EQ(completions(dir.path(), {c.command, ""}), usage) << c.command;
        EXPECT_EQ(completions(dir.path(), {std::string("/usr/bin/") + c.command, "-"}), usage) << "called by its path";
        EXPECT_EQ(completions(dir.path(), {c.command, "--help", ""}), Words{}) << "--help comes alone";
    }
    // --c is still offered after it has been given; only the options that must stand alone drop
    // out.
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--c", "5", ""}),
              (Words{"--c", "--intervals", "--output", "--x-end", "--x-start", "--y-end", "--y-start", "-o"}))
        << "--help and --version come alone, first";
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--x"}), (Words{"--x-end", "--x-start"}));
    EXPECT_EQ(completions(dir.path(), {"ode-euler", "--s"}), (Words{"--steps"}));
}

TEST(Completion, OffersFilesAfterTheOutputOptionsAndNothingAfterANumberOrDashDash) {
    TemporaryDirectory dir;
    test_support::writeFile(dir.path() + "/profile.txt", "");
    test_support::writeFile(dir.path() + "/notes.md", "");
    fs::create_directory(dir.path() + "/pictures");
    // The folder is offered along with the files, and "-" is offered although no such file exists.
    // A typed prefix filters them all, so "p" below leaves out "-" and "notes.md".
    const Words files{"-", "notes.md", "pictures", "profile.txt"};
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "-o", ""}), files);
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--output", ""}), files);
    // Bash treats "=" as a word break, so "--output=" reaches the function as "--output" and "=".
    // The cursor may be on the empty word after the sign or, as in the next check, on the sign
    // itself.
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--output", "=", ""}), files) << "--output=";
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--output", "="}), files) << "--output= with nothing after";
    EXPECT_EQ(completions(dir.path(), {"ode-euler", "-o", "p"}), (Words{"pictures", "profile.txt"}));
    EXPECT_EQ(completions(dir.path(), {"ode-convergence", "--data", "n"}), Words{"notes.md"});
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--c", ""}), Words{}) << "a number";
    EXPECT_EQ(completions(dir.path(), {"ode-euler", "--steps", "=", ""}), Words{});
    EXPECT_EQ(completions(dir.path(), {"ode-convergence", "--intervals", ""}), Words{});
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--", ""}), Words{}) << "no arguments after --";
    // After "--" the word -o is no longer an option, so no file names follow it.
    EXPECT_EQ(completions(dir.path(), {"ode-bvp", "--", "-o", ""}), Words{});
}

// The three programs take no arguments: nothing to offer, not even files.
TEST(Completion, OffersNothingForTheProgramsThatTakeNoArguments) {
    TemporaryDirectory dir;
    // Without a file starting with "p" in the folder, the last check in the loop would pass even
    // if file names were offered.
    test_support::writeFile(dir.path() + "/profile.txt", "");
    for (const char* program : {"bvp_solver", "euler_decay", "class_demo"}) {
        EXPECT_EQ(completions(dir.path(), {program, ""}), Words{}) << program;
        EXPECT_EQ(completions(dir.path(), {program, "-"}), Words{}) << program;
        EXPECT_EQ(completions(dir.path(), {program, "p"}), Words{}) << program;
    }
    // And the file registers all six: it is installed under each name.
    ProgramRun run;
    run.program = "/bin/bash";
    // The sort makes the listing independent of the order in which bash keeps its registrations.
    // The whole text is compared, so an extra command fails the check as much as a missing one.
    run.arguments = {"-c", "source '" + std::string(ODE_COMPLETION) + "' && complete -p | sort"};
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.out,
              "complete -F _ode_exercises bvp_solver\n"
              "complete -F _ode_exercises class_demo\n"
              "complete -F _ode_exercises euler_decay\n"
              "complete -F _ode_exercises ode-bvp\n"
              "complete -F _ode_exercises ode-convergence\n"
              "complete -F _ode_exercises ode-euler\n");
}

}  // namespace
