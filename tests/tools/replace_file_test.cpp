// replace-file, the file step as a command: what it reads (standard input
// to its end, or a finished file), where it writes (the file step's
// routes, which tests/common covers; "-" for standard output), its
// messages and exit statuses, --help and --version.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::TemporaryDirectory;
using test_support::writeFile;

ProgramRun replaceFile(const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.program = REPLACE_FILE_PROGRAM;
    run.arguments = arguments;
    return run;
}

// The contents come from a file named last, from standard input (a file,
// a pipe, the very file being replaced, read whole before it is written),
// or go to standard output for the path "-".
TEST(ReplaceFileCommand, ReplacesTheFileWithStandardInputReadWholeOrAFinishedFile) {
    TemporaryDirectory dir;
    const std::string target = dir.path() + "/target";
    const std::string finished = dir.path() + "/finished";
    writeFile(finished, "finished\n");
    writeFile(target, "older contents, longer than the new\n");

    ProgramResult result = runProgram(replaceFile({target, finished}));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(target), std::string("finished\n"));

    ProgramRun fromInput = replaceFile({target});
    fromInput.inputFile = finished;
    writeFile(finished, std::string(200000, 'i'));  // more than one read
    result = runProgram(fromInput);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(target), std::string(200000, 'i'));

    ProgramRun pipe;
    pipe.program = "/bin/sh";
    pipe.arguments = {"-c", "printf 'a\\nb\\n' | \"$0\" \"$1\"", REPLACE_FILE_PROGRAM, target};
    result = runProgram(pipe);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(target), std::string("a\nb\n"));

    // As sponge: standard input on the very file keeps it, where the
    // shell's `cat target > target` empties it.
    ProgramRun sponge = replaceFile({target});
    sponge.inputFile = target;
    result = runProgram(sponge);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(readFile(target), std::string("a\nb\n"));

    ProgramRun toOutput = replaceFile({"-", finished});
    result = runProgram(toOutput);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, std::string(200000, 'i'));
    EXPECT_EQ(test_support::directoryEntries(dir.path()), (std::vector<std::string>{"finished", "target"}));
}

// A failure is one line in the file step's words, after the name given,
// with exit status 1, and leaves the file as it was.
TEST(ReplaceFileCommand, SaysWhyItCouldNotAndLeavesTheFile) {
    TemporaryDirectory dir;
    const std::string target = dir.path() + "/target";
    writeFile(target, "older\n");
    const std::string missing = dir.path() + "/missing";
    const struct {
        ProgramRun run;
        std::string message;
    } cases[] = {
        {replaceFile({target, missing}), "replace-file: cannot read \"" + missing + "\": No such file or directory"},
        {replaceFile({target, dir.path()}), "replace-file: cannot read \"" + dir.path() + "\": Is a directory"},
        {[&] {
             ProgramRun run = replaceFile({target});
             run.closedDescriptors = {0};
             return run;
         }(),
         "replace-file: cannot read standard input: Bad file descriptor"},
        {replaceFile({"--name", "ode-plot", "--noun", "the picture", missing + "/p.png", target}),
         "ode-plot: cannot open the picture \"" + missing + "/p.png\": No such file or directory"},
        {[&] {
             ProgramRun run = replaceFile({"-", target});
             run.standardOutput = test_support::StandardOutput::DevFull;
             return run;
         }(),
         "replace-file: cannot write to standard output: No space left on device"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = runProgram(tc.run);
        EXPECT_EQ(result.exitStatus, 1) << tc.message;
        EXPECT_EQ(result.err, tc.message + "\n");
        EXPECT_EQ(readFile(target), std::string("older\n")) << tc.message;
    }
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"target"});
}

TEST(ReplaceFileCommand, RefusesAWrongCallWithStatusTwoWritingNothing) {
    TemporaryDirectory dir;
    const std::string target = dir.path() + "/target";
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{},
                                                      {target, target, target},
                                                      {"--frobnicate", target},
                                                      {"--name"},
                                                      {"--noun"},
                                                      {"--help", target}}) {
        const ProgramResult result = runProgram(replaceFile(arguments));
        const std::string shown = testing::PrintToString(arguments);
        EXPECT_EQ(result.exitStatus, 2) << shown;
        EXPECT_EQ(result.out, "") << shown;
        EXPECT_EQ(test_support::splitLines(result.err).size(), 1U) << shown << ": " << result.err;
        EXPECT_NE(result.err.find("; see replace-file --help"), std::string::npos) << shown << ": " << result.err;
    }
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{});
}

TEST(ReplaceFileCommand, AnswersHelpAndVersionOnStandardOutput) {
    const ProgramResult help = runProgram(replaceFile({"--help"}));
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("usage: replace-file [--name NAME] [--noun NOUN] PATH [FILE]\n", 0), 0U) << help.out;
    EXPECT_EQ(help.err, "");
    const ProgramResult version = runProgram(replaceFile({"--version"}));
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "replace-file (ode-exercises) " ODE_VERSION "\n");
    ProgramRun lost = replaceFile({"--help"});
    lost.standardOutput = test_support::StandardOutput::DevFull;
    const ProgramResult full = runProgram(lost);
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(full.err, "replace-file: cannot write to standard output: No space left on device\n");
}

}  // namespace
