// scripts/plot on small fixtures: pictures from good files, and a clear
// refusal, with no picture, for every malformed one.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::splitLines;
using test_support::TemporaryDirectory;

// std::system gives back the shell's wait status, which is 0 when `command -v` finds gnuplot; the
// redirections keep the probe silent. Tests that need a real drawing skip themselves when this is
// false. Tests of refusals don't ask, so those refusals have to come out the same on a machine
// without gnuplot.
bool haveGnuplot() { return std::system("command -v gnuplot >/dev/null 2>&1") == 0; }

// The script copied into `folder` as `name`, with this build's replace-file
// beside it, as they are installed; the copy's path.
std::string installPlot(const std::string& folder, const std::string& name = "plot") {
    // Without overwrite_existing, copy_file throws when the target is there already. Both files
    // have to land in the same folder, because the script looks for replace-file beside its own
    // real file.
    fs::copy_file(PLOT_SCRIPT, folder + "/" + name, fs::copy_options::overwrite_existing);
    fs::copy_file(REPLACE_FILE_PROGRAM, folder + "/replace-file", fs::copy_options::overwrite_existing);
    return folder + "/" + name;
}

// One such copy for the whole run, which any user may run.
const std::string& installedPlot() {
    // Function-local statics are set up on the first call, in the order they stand, and destroyed
    // in reverse at exit. The folder must therefore come before the script's path: it exists when
    // the copy is made and lasts as long as any test may run it.
    static const TemporaryDirectory folder;
    // The comma expression opens the folder to other users first, throws that (void) result away,
    // and takes its value from installPlot. Both steps run once, however many tests ask for the
    // path.
    static const std::string script = (fs::permissions(folder.path(), fs::perms(0755)), installPlot(folder.path()));
    return script;
}

// The script with its arguments, run as bash runs it.
ProgramResult plot(const std::vector<std::string>& arguments, const std::string& script = installedPlot()) {
    // The default script argument is evaluated anew at each call that omits it, but installedPlot
    // copies the files just the first time.
    ProgramRun run;
    run.program = "/bin/bash";
    // The script's path is bash's first argument, so bash reads the file itself and neither the #!
    // line nor the execute bit is put to use. The caller's arguments must follow it to reach the
    // script as $1, $2 and so on.
    run.arguments = {script};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    return runProgram(run);
}

// Shorthand for the plain three-word call. The inner braces make one vector, which selects the
// overload above with the shared installed script.
ProgramResult plot(const std::string& kind, const std::string& input, const std::string& output) {
    return plot({kind, input, output});
}

// Central-difference profiles of y'' + C y = 0 as bvp_solver writes them
// (numpy's solve, "%g"): C = 200 on 4 intervals from 0 to 1, and C = -30 on
// 6 intervals from 1 to 2.
const char* const coarseProfile = "0 0\n0.25 -0.000879798\n0.5 0.00923788\n0.75 -0.0961179\n1 1\n";
const char* const hyperbolicProfile =
    "0 1\n0.166667 0.433128\n0.333333 0.227196\n0.5 0.210595\n0.666667 0.369489\n0.833333 0.83629\n1 2\n";
// ode-bvp's problem line for the second, and for the first with the end
// value 2 that its records contradict.
const std::string hyperbolicProblem =
    std::string("# ode-bvp: y'' - 30 y = 0 on [1, 2], y(1) = 1, y(2) = 2, N = 6\n") + hyperbolicProfile;
const std::string wrongEndProblem =
    std::string("# ode-bvp: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 2, N = 4\n") + coarseProfile;

// The name may hold a subfolder, as in "pictures/p.png", provided that folder exists, since
// ofstream creates none. A file already there is emptied and written anew.
std::string write(const TemporaryDirectory& dir, const std::string& name, const std::string& content) {
    const std::string path = dir.path() + "/" + name;
    // Binary mode keeps the "\r\n" of the Windows fixtures as given on any platform. The stream is
    // a temporary destroyed at the end of this statement, so the content is flushed and the file
    // closed before a program is started on it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
}

// Everything in the directory but the inputs the test wrote.
std::vector<std::string> leftovers(const TemporaryDirectory& dir, const std::vector<std::string>& inputs) {
    // Paths are compared as strings, so the inputs must be spelled as dir.path() + "/" + name, the
    // way write returns them. The search doesn't descend: a subfolder counts as one entry and has
    // to be listed too if it is expected. The order of directory_iterator is unspecified, which
    // doesn't matter to the callers, as they expect an empty list.
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string path = entry.path().string();
        if (std::find(inputs.begin(), inputs.end(), path) == inputs.end()) {
            found.push_back(path);
        }
    }
    return found;
}

// The first bytes of each format gnuplot writes.
const struct {
    // The ending does double duty: it is appended to a file name as it stands, and without its dot
    // it is the word given to --format.
    const char* ending;
    // A std::string, so that its size says how many bytes to compare. The PNG entry must stay
    // first, since several tests take formats[0].magic as the PNG signature.
    std::string magic;
} formats[] = {{".png", std::string("\x89PNG\r\n\x1a\n", 8)}, {".svg", "<?xml"}, {".pdf", "%PDF-"}};

// Other tests pick entries by index: goodInputs[2] is convergence, [3] inverse and [4] phases. Add
// new entries at the end, or those tests draw the wrong kind.
const struct {
    const char* kind;
    const char* content;
} goodInputs[] = {
    {"profile", coarseProfile},
    {"decay", "0.5 0.5\n1 0.25\nODE_END\n"},
    {"convergence", "25 0.05\n50 0.0125\n100 0.003\n\n\n25 0.01\n50 0.005\n"},
    {"inverse", "249 0.0004\n999 0.004\n11999 0.13\n\n\n249 0.007\n999 0.39\n"},
    {"phases",
     "# milliseconds\n\"after, 15 cores\" 5.9 0.6 58 3.2 8.4 77\n\"after, 2 cores\" 29.7 0.7 167.1 3.1 6.3 210.8\n"},
};

TEST(PlotScript, DrawsEachKindOfPictureInTheFormatItsNameEndsIn) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    // Five kinds in three formats make fifteen drawings. Each gets a fresh directory, so that the
    // check for leftovers sees the files of that one run and nothing from the drawing before.
    for (const auto& tc : goodInputs) {
        for (const auto& format : formats) {
            TemporaryDirectory dir;
            const std::string input = write(dir, "input.txt", tc.content);
            const std::string output = dir.path() + "/picture" + format.ending;
            const std::string context = std::string(tc.kind) + " " + format.ending;
            const ProgramResult result = plot(tc.kind, input, output);
            EXPECT_EQ(result.exitStatus, 0) << context << ": " << result.err;
            // Success must be silent as well: a warning passed on from gnuplot or awk fails here
            // even when the picture is good.
            EXPECT_EQ(result.err, "") << context;
            const auto picture = readFile(output);
            // An assertion rather than an expectation, because the lines below dereference the
            // result.
            ASSERT_TRUE(picture) << context;
            EXPECT_EQ(picture->substr(0, format.magic.size()), format.magic) << context;
            EXPECT_GT(picture->size(), 5000U) << context << ": a picture with axes and curves";
            // 0666 & ~0022 is 0644, so the test itself has to run under umask 022. The check
            // catches a picture that keeps the 0600 of a file made by mktemp, which other users
            // couldn't read.
            EXPECT_EQ(fs::status(output).permissions() & fs::perms::all, fs::perms(0666) & ~fs::perms(0022))
                << context << ": made as the shell's > makes a file (umask 022)";
            EXPECT_EQ(leftovers(dir, {input, output}), std::vector<std::string>{}) << context;
        }
    }
}

TEST(PlotScript, ReadsStandardInputForTheInputNamedDash) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    ProgramRun run;
    run.program = "/bin/bash";
    // The profile reaches the script through its standard input, so the script has no file name to
    // go by and must recognise "-" by itself.
    run.inputFile = write(dir, "profile.txt", coarseProfile);
    run.arguments = {installedPlot(), "profile", "-", dir.path() + "/p.png"};
    const ProgramResult drawn = runProgram(run);
    EXPECT_EQ(drawn.exitStatus, 0) << drawn.err;
    EXPECT_TRUE(fs::exists(dir.path() + "/p.png"));
    // The same route with a bad table. The message has to say "standard input" where it would
    // otherwise give the file's path, and still count lines: "1 abc" is the second.
    run.inputFile = write(dir, "table.txt", "0.5 0.5\n1 abc\n");
    run.arguments = {installedPlot(), "decay", "-", dir.path() + "/d.png"};
    const ProgramResult refused = runProgram(run);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err, "plot: standard input: line 2 is not two numbers: \"1 abc\"\n");
    EXPECT_FALSE(fs::exists(dir.path() + "/d.png"));
}

TEST(PlotScript, ReadsAPipeNamedAsTheInput) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    ProgramRun run;
    run.program = "/bin/bash";
    // After -c, bash takes the next argument as $0 and the one after as $1, so these are the
    // script and the picture's path, with no quoting needed for either. The <(...) becomes a path
    // to a pipe, which gives its bytes once and can't be rewound: a script that opened its input a
    // second time, say to check it first and draw it afterwards, would find nothing there.
    run.arguments = {"-c", "bash \"$0\" decay <(printf '0.5 0.5\\n1 0.25\\nODE_END\\n') \"$1\"", installedPlot(),
                     dir.path() + "/d.png"};
    const ProgramResult drawn = runProgram(run);
    EXPECT_EQ(drawn.exitStatus, 0) << drawn.err;
    const auto picture = readFile(dir.path() + "/d.png");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->substr(0, formats[0].magic.size()), formats[0].magic);
}

// What a reader must find on the picture, and must not: the text of an SVG
// holds it.  Each picture names its problem, from the problem line or the
// records; the program's name, and the six digits' rounding, only where the
// values are written as the programs write them; "explicit Euler" only for
// values that follow its steps.
TEST(PlotScript, SaysOnThePictureWhichProblemItShowsAndWhatBoundsIt) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const auto bvpSolversProfile = readFile(BVP_SOLVER_EXPECTED_PROFILE);
    ASSERT_TRUE(bvpSolversProfile);
    const struct {
        const char* kind;
        std::string content;
        std::vector<std::string> texts;
        std::vector<std::string> absent;
    } cases[] = {
        {"profile",
         *bvpSolversProfile,
         {"bvp_solver: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 12000",
          "six significant digits bound what this panel shows", "rounding of the six digits"},
         {}},
        // Six digits on another grid, and bvp_solver's file cut short at
        // the end of a line: not bvp_solver's problem, and not named so.
        {"profile",
         coarseProfile,
         {"y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 4", "six significant digits bound what this panel shows",
          "rounding of the six digits"},
         {"bvp_solver"}},
        {"profile",
         bvpSolversProfile->substr(0, bvpSolversProfile->find("\n0.5 ") + 1),
         {"y'' + 200 y = 0 on [0, 0.499917], y(0) = 0, y(0.499917) = 0.708039, N = 5999"},
         {"bvp_solver"}},
        {"profile",
         hyperbolicProblem,
         {"ode-bvp: y'' - 30 y = 0 on [1, 2], y(1) = 1, y(2) = 2, N = 6"},
         {"bvp_solver"}},
        {"profile",  // numpy.savetxt's full precision
         "0.000000000000000000e+00 0.000000000000000000e+00\n2.500000000000000000e-01 -8.797981234567890000e-04\n"
         "5.000000000000000000e-01 9.237881234567890000e-03\n7.500000000000000000e-01 -9.611791234567890000e-02\n"
         "1.000000000000000000e+00 1.000000000000000000e+00\n",
         {"y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 4"},
         {"bvp_solver", "six significant digits", "rounding of the six digits"}},
        {"decay",
         "0.25 0.75\n0.5 0.5625\nODE_END\n",
         {"euler_decay: y' = -y, y(0) = 1 on [0, 0.5], explicit Euler with the step 0.25 (2 steps)"},
         {}},
        {"decay",
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 0.5]\n0.25 0.75\n0.5 0.5625\nODE_END\n",
         {"ode-euler: y' = -y, y(0) = 1 on [0, 0.5], explicit Euler with the step 0.25 (2 steps)"},
         {"euler_decay"}},
        {"decay",  // a step past 2, where Euler's steps grow and turn
         "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 5]\n2.5 -1.5\n5 2.25\nODE_END\n",
         {"ode-euler: y' = -y, y(0) = 1 on [0, 5], explicit Euler with the step 2.5 (2 steps)"},
         {}},
        {"decay",  // exp(-t) itself, and from t = 0
         "0 1\n0.5 0.606531\n1 0.367879\n",
         {"y' = -y, y(0) = 1 on [0, 1], values at the step 0.5 (2 steps)"},
         {"Euler", "euler_decay"}},
        {"convergence",
         "# bvp_solver's method: y'' + 1000 y = 0 on [0, 2], y(0) = 0, y(2) = 1, central differences on N intervals\n"
         "25 0.05\n50 0.0125\n100 0.003\n\n\n"
         "# euler_decay's method: y' = -y, y(0) = 1, explicit Euler in N steps over [0, 1]\n25 0.01\n50 0.005\n",
         {"Largest error against the exact solution",
          "bvp_solver's method: y'' + 1000 y = 0 on [0, 2], y(0) = 0, y(2) = 1, central differences on N intervals",
          "euler_decay's method: y' = -y, y(0) = 1, explicit Euler in N steps over [0, 1]", "slope N", "-2", "-1"},
         {}},
    };
    for (const auto& tc : cases) {
        TemporaryDirectory dir;
        const std::string output = dir.path() + "/p.svg";
        const ProgramResult result = plot(tc.kind, write(dir, "input.txt", tc.content), output);
        ASSERT_EQ(result.exitStatus, 0) << tc.kind << ": " << result.err;
        const auto svg = readFile(output);
        ASSERT_TRUE(svg);
        for (const auto& text : tc.texts) {
            EXPECT_NE(svg->find(text), std::string::npos) << tc.kind << ": " << text;
        }
        for (const auto& text : tc.absent) {
            EXPECT_EQ(svg->find(text), std::string::npos) << tc.kind << " <<" << tc.content << ">>: " << text;
        }
    }
}

// Inputs as gnuplot and numpy read them, each drawn exactly as its plain
// form: comments, blank lines, Windows line ends, a decay table without
// ODE_END (numpy.savetxt's, header included), the blocks of convergence and
// inverse behind a run of blank lines, blank lines before the first.  The
// SVG pictures are compared byte for byte.
TEST(PlotScript, ReadsWhatGnuplotAndNumpyReadAsItsPlainForm) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    const struct {
        const char* kind;
        const char* plain;
        const char* written;
    } cases[] = {
        {"profile", coarseProfile,
         "# x y\r\n0 0\r\n0.25 -0.000879798\r\n\r\n  # the middle\r\n0.5 0.00923788\r\n0.75 -0.0961179\r\n1 1\r\n\r\n"},
        {"decay", "0.5 0.5\n1 0.25\nODE_END\n", "# t y\n0.5 0.5\n1 0.25\n"},  // numpy.savetxt(fmt='%g', header='t y')
        {"decay", "0.5 0.5\n1 0.25\nODE_END\n", "\n0.5 0.5\r\n\r\n1 0.25\r\nODE_END\r\n\r\n# the end\r\n"},
        {"convergence", goodInputs[2].content,
         "\n\n# bvp_solver\n25 0.05\n50 0.0125\n100 0.003\n\n\n\n# euler_decay\n\n25 0.01\n50 0.005\n\n"},
        {"convergence", goodInputs[2].content, "25 0.05\r\n50 0.0125\r\n100 0.003\r\n \t\r\n25 0.01\r\n50 0.005\r\n"},
        {"inverse", goodInputs[3].content,
         "# n seconds\n249 0.0004\n999 0.004\n# the last\n11999 0.13\n\n\n\n249 0.007\n999 0.39\n\n\n"},
        {"phases", goodInputs[4].content,
         "\r\n# milliseconds\r\n\"after, 15 cores\" 5.9 0.6 58 3.2 8.4 77\r\n\r\n"
         "\"after, 2 cores\" 29.7 0.7 167.1 3.1 6.3 210.8\r\n"},
    };
    for (const auto& tc : cases) {
        TemporaryDirectory dir;
        const ProgramResult plain = plot(tc.kind, write(dir, "plain.txt", tc.plain), dir.path() + "/plain.svg");
        ASSERT_EQ(plain.exitStatus, 0) << plain.err;
        const ProgramResult written = plot(tc.kind, write(dir, "written.txt", tc.written), dir.path() + "/written.svg");
        EXPECT_EQ(written.exitStatus, 0) << tc.kind << " <<" << tc.written << ">>: " << written.err;
        EXPECT_EQ(written.err, "") << tc.kind;
        EXPECT_EQ(readFile(dir.path() + "/written.svg"), readFile(dir.path() + "/plain.svg"))
            << tc.kind << " <<" << tc.written << ">>";
    }
}

// An OUT "-" is standard output: a PNG unless --format names another, the
// same bytes as the file of that format, nothing left in the folder; a
// standard output that is lost is reported with the system's reason.
TEST(PlotScript, WritesThePictureToStandardOutputForTheOutputDash) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    for (const auto& format : formats) {
        // ".png" becomes "png", the word that --format takes.
        const std::string name = std::string(format.ending).substr(1);
        std::vector<std::string> arguments = {"decay", input, "-"};
        // PNG is asked for without the option, which tests the default. For the others the option
        // goes before the kind, giving for instance: --format svg decay table.txt -
        if (name != "png") {
            arguments.insert(arguments.begin(), {"--format", name});
        }
        ProgramRun run;
        run.program = "/bin/bash";
        run.arguments = {installedPlot()};
        run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
        // Running inside the watched directory makes any stray file show up in the listing below,
        // including a picture written to a file literally named "-".
        run.workingDirectory = dir.path();
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 0) << name << ": " << result.err;
        EXPECT_EQ(result.err, "") << name;
        EXPECT_EQ(result.out.substr(0, format.magic.size()), format.magic) << name;
        if (name != "pdf") {  // (a PDF holds the time it was made)
            const std::string file = dir.path() + "/picture" + format.ending;
            // Draws the same table to a named file, for a byte for byte comparison with what came
            // out on standard output.
            ASSERT_EQ(plot("decay", input, file).exitStatus, 0) << name;
            EXPECT_EQ(readFile(file), result.out) << name;
            // The reference picture has to go before the directory is listed, or it would count as
            // something the script left.
            fs::remove(file);
        }
        EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"table.txt"}) << name;
    }
    const struct {
        test_support::StandardOutput output;
        const char* reason;
    } lost[] = {{test_support::StandardOutput::DevFull, "No space left on device"},
                {test_support::StandardOutput::Closed, "Bad file descriptor"}};
    // A full device fails when bytes are written to it, while a closed descriptor isn't there at
    // all. The closed case has a trap of its own: the system hands out the lowest free number, so
    // the next file the script opens could become descriptor 1 and swallow the picture without an
    // error.
    for (const auto& tc : lost) {
        ProgramRun run;
        run.program = "/bin/bash";
        run.arguments = {installedPlot(), "decay", input, "-"};
        run.standardOutput = tc.output;
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 1) << tc.reason;
        EXPECT_EQ(result.err, std::string("plot: cannot write to standard output: ") + tc.reason + "\n");
    }
}

// The PDF's page is 16 x 12 cm (453 x 340 points), the text width of an A4
// or letter page, so that its 11 pt text stays 11 pt in a report; the
// vector pictures' grid is the grey the PNG's shows, not black.
TEST(PlotScript, DrawsThePdfOnAPageAReportTakesAtItsSizeAndTheGridInGrey) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    const std::string input = write(dir, "input.txt", goodInputs[2].content);
    // At 72 points to an inch of 2.54 cm, 16 cm is 453.5 points and 12 cm is 340.2, which the PDF
    // gives as the whole numbers 453 and 340 looked for below.
    ASSERT_EQ(plot("convergence", input, dir.path() + "/p.pdf").exitStatus, 0);
    const auto pdf = readFile(dir.path() + "/p.pdf");
    ASSERT_TRUE(pdf);
    EXPECT_NE(pdf->find("/MediaBox [ 0 0 453 340 ]"), std::string::npos);
    ASSERT_EQ(plot("convergence", input, dir.path() + "/p.svg").exitStatus, 0);
    const auto svg = readFile(dir.path() + "/p.svg");
    ASSERT_TRUE(svg);
    // A literal match on gnuplot's SVG, so the order and quoting of the attributes count as well
    // as the colour.
    EXPECT_NE(svg->find("<path stroke='rgb(204, 204, 204)' stroke-dasharray='2,4' class=\"gridline\""),
              std::string::npos);
    // In SVG the name gray stands for rgb(128, 128, 128), darker than the 204 wanted. The grid
    // must not be drawn in it anywhere, even if some lines have the right colour.
    EXPECT_EQ(svg->find("stroke='gray' stroke-dasharray='2,4' class=\"gridline\""), std::string::npos);
}

TEST(PlotScript, RefusesMalformedInputsAndLeavesNoPicture) {
    const struct {
        const char* kind;
        const char* content;  // nullptr: no such file
        const char* complaint;
    } cases[] = {
        {"profile", "0 0\n0.5 abc\n1 1\n", "line 2 is not two numbers: \"0.5 abc\""},
        {"profile", "0 0 0\n", "line 1 is not two numbers"},
        {"profile", "# x y\n\n0 0\n0.5 0.5 # middle\n1 1\n", "line 4 is not two numbers: \"0.5 0.5 # middle\""},
        {"profile", "0 0\r\n0.5\r\n1 1\r\n", "line 2 is not two numbers: \"0.5\""},
        {"profile", "", "the file is empty"},
        {"profile", "# only a comment\n\n", "no data lines"},
        {"profile", "0 1\n", "a profile needs two records or more"},
        {"profile", "0 0\n0.25 -0.38\n0.5 0.7\n0.75 -0.92\n1 1\n",
         "its second differences give y'' + 61.6056 y = 0, not C = 200"},
        {"profile", nullptr, "cannot read it: No such file or directory"},
        {"decay", "0.5 0.5\nODE_END\n1 0.25\n", "line 3 is after ODE_END"},
        {"decay", "0.5 0.5\r\nODE_END\r\n\r\n# end\r\n1 0.25\r\n", "line 5 is after ODE_END: \"1 0.25\""},
        {"decay", "ODE_END\n", "no data lines"},
        {"decay", "0.01,0.99\n", "line 1 is not two numbers: \"0.01,0.99\""},
        {"convergence", "25 0.1\n50 0.02\n", "expected two blocks"},
        {"convergence", "25 0.1\n50 0.02\n\n25 1\n50 2\n\n25 1\n50 2\n", "expected two blocks"},
        {"convergence", "25 0.1\n\n50 0.02\n\n25 1\n50 2\n", "expected two blocks of at least two"},
        {"convergence", "25 0.1\n50 -0.02\n\n\n25 1\n50 2\n", "line 2 is not two positive numbers"},
        {"convergence", "25 0.1\n50 0.02\n\n\n25 1\n50 0\n", "line 6 is not two positive numbers"},
        {"convergence", "25 0.1\n50 1e-400\n\n\n25 1\n50 2\n", "line 2 is not two positive numbers"},
        {"convergence", "25 0.1\n50 1e400\n\n\n25 1\n50 2\n", "line 2 holds a number that is not finite"},
        {"inverse", "249 0.0004\n999 0.004\n", "expected two blocks of at least two \"n seconds\" lines"},
        // Damage: cut short in a line or after one, a record missing, a
        // value beyond double's range; named as such, not as another C.
        {"profile", "0 0\n0.25 -0.000879798\n0.5 0.00923788\n0.75 -0.09",
         "line 4 has no line end: the file was cut short"},
        {"profile", "0 0\n0.25 -0.000879798\n0.75 -0.0961179\n1 1\n",
         "line 3 is not one step h = 0.25 after the record before: a record is missing or out of place"},
        {"profile", "0 0\n0.25 1e400\n0.5 0.00923788\n0.75 -0.0961179\n1 1\n",
         "line 2 holds a number that is not finite"},
        {"profile", "1 0\n1.25 -0.000879798\n1.5 0.00923788\n", "line 1 is not at the left end"},
        {"profile", "# ode-bvp: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 4\n0 0\n0.25 -0.000879798\n",
         "the records end at line 3, after 2 of the N + 1 = 5 records that line 1 announces: the file was cut short"},
        {"profile", wrongEndProblem.c_str(), "line 6 does not hold the end value y(1) = 2 that line 1 announces"},
        {"profile", "# ode-bvp: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, N = 2\n0 0\n0.5 0.1\n1 1\n1.5 2\n",
         "line 5 is past the N + 1 = 3 records that line 1 announces"},
        {"profile", "# ode-bvp: y'' + 200 y = 0 on [0, 1] y(0) = 0, y(1) = 1, N = 4\n0 0\n",
         "line 1 is not a problem line as ode-bvp writes it"},
        {"profile",
         "# ode-bvp: y'' + 30 y = 0 on [1, 2], y(1) = 1, y(2) = 2, N = 6\n0 1\n0.166667 0.433128\n"
         "0.333333 0.227196\n0.5 0.210595\n0.666667 0.369489\n0.833333 0.83629\n1 2\n",
         "its second differences give y'' + -30 y = 0, not the y'' + 30 y = 0 of its problem line"},
        // decay: a table of y' = -y, y(0) = 1, not a profile or the
        // convergence study's data.
        {"decay", "0 0\n8.33333e-05 0.00117853\n", "line 1 does not start a table of y' = -y at y(0) = 1"},
        {"decay",
         "# bvp_solver's method: y'' + 200 y = 0 on [0, 1], y(0) = 0, y(1) = 1, central differences on N intervals\n"
         "25 0.17\n50 0.042\n100 0.0105\n",
         "line 4 is not one step dt = 25 after the line before: a line is missing or out of place"},
        {"decay", "0.25 0.75\n0.5 0.5625\n1 0.316406\n", "line 3 is not one step dt = 0.25 after the line before"},
        {"decay", "0.5 0.5\n1 0.6\n", "line 2 rises from the value before"},
        {"decay", "0.1 1.5\n0.2 1.2\n", "line 1 is above y(0) = 1 one step after t = 0: y' = -y keeps y falling"},
        {"decay", "0.5 -0.5\n", "line 1 is not positive"},
        {"decay", "1.5 0.5\n1 0.25\n", "line 2 is not one step dt = 1.5 after the line before"},
        {"decay", "-0.5 1.5\n", "line 1 is before t = 0"},
        {"decay", "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 4 steps over [0, 1]\n0.25 0.75\n0.5 0.5625\n",
         "the table ends at line 3, after 2 of the 4 steps that line 1 announces: the file was cut short"},
        {"decay", "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 1]\n0.5 0.606531\n1 0.367879\n",
         "line 2 is not the explicit Euler step from the line before that line 1 announces"},
        {"decay", "# ode-euler: y' = -y, y(0) = 1, explicit Euler, 2 steps over [0, 1)\n0.5 0.5\n1 0.25\n",
         "line 1 is not a problem line as ode-euler writes it"},
    };
    for (const auto& tc : cases) {
        TemporaryDirectory dir;
        const std::string input = tc.content ? write(dir, "table.txt", tc.content) : dir.path() + "/absent.txt";
        const std::string output = dir.path() + "/picture.png";
        const ProgramResult result = plot(tc.kind, input, output);
        const std::string context = std::string(tc.kind) + " <<" + (tc.content ? tc.content : "(missing)") + ">>";
        EXPECT_EQ(result.exitStatus, 1) << context;
        EXPECT_EQ(splitLines(result.err).size(), 1U) << context << ": " << result.err;
        EXPECT_NE(result.err.find(input), std::string::npos) << context << ": " << result.err;
        EXPECT_NE(result.err.find(tc.complaint), std::string::npos) << context << ": " << result.err;
        EXPECT_FALSE(fs::exists(output)) << context;
        EXPECT_EQ(leftovers(dir, {input}), std::vector<std::string>{}) << context;
    }
}

// The central-difference solution of y'' + C y = 0 on [0, 1] from 0 to 1 on
// N intervals in closed form, sin(i t) / sin(N t) with 2 - 2 cos t = C h^2,
// written as bvp_solver writes it.
std::string centralDifferences(double ch2, int intervals) {
    const double h = 1.0 / intervals;
    const double t = std::acos(1 - ch2 / 2);
    std::string profile;
    for (int i = 0; i <= intervals; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%g %g\n", i * h, std::sin(i * t) / std::sin(intervals * t));
        profile += line;
    }
    return profile;
}

TEST(PlotScript, TakesTheCoefficientOfBvpSolverUnlessToldAndRefusesOneTheProfileContradicts) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    // C h^2 = 2.9 on 240 intervals: the second differences over two steps
    // turn by more than half a period, and must not be read as another C.
    const std::string turning = write(dir, "turning.txt", centralDifferences(2.9, 240));
    const std::string coarse = write(dir, "coarse.txt", coarseProfile);
    const std::string hyperbolic = write(dir, "hyperbolic.txt", hyperbolicProfile);
    const std::string problem = write(dir, "problem.txt", hyperbolicProblem);
    // Records of y'' + c y = 0 (c > 0) from y(0) = y0 to y(L) = yL on n
    // intervals, in six digits as the programs write them or in full as a
    // script may: the central-difference solution, or the exact one.
    const auto records = [](double c, double L, double y0, double yL, int n, bool exact, bool full) {
        const double h = L / n;
        const double t = exact ? std::sqrt(c) * h : std::acos(1 - c * h * h / 2);
        std::string text;
        for (int i = 0; i <= n; ++i) {
            const double y = (y0 * std::sin((n - i) * t) + yL * std::sin(i * t)) / std::sin(n * t);
            char line[96];
            if (full) {
                std::snprintf(line, sizeof line, "%.17g %.17g\n", i * h, y);
            } else {
                std::snprintf(line, sizeof line, "%g %g\n", i * h, y);
            }
            text += line;
        }
        return text;
    };
    // Over [0, 0.001] on 12 intervals, as ode-bvp writes it: c h^2 is so
    // small that six digits cannot tell c from the second differences (they
    // give 218.558), which is no reason to refuse.
    const std::string shortProfile = "# ode-bvp: y'' + 200 y = 0 on [0, 0.001], y(0) = 0, y(0.001) = 1, N = 12\n" +
                                     records(200, 0.001, 0, 1, 12, false, false);
    // Over [0, 0.1] on 400, from 1 to 1: they give 200.013, close enough to
    // refuse 210.
    const std::string tenth = write(dir, "tenth.txt", records(200, 0.1, 1, 1, 400, false, false));
    // The exact solution in full precision on 40 intervals, whose second
    // differences give 197.925, the central-difference coefficient of its t.
    const std::string exact = write(dir, "exact.txt", records(200, 1, 0, 1, 40, true, true));
    // Values about 1e-200, whose squares underflow.
    const std::string tiny = write(dir, "tiny.txt", records(200, 1, 0, 1e-200, 100, false, false));
    // C h^2 = 4.001 on 240 intervals, too coarse to tell, not checked:
    // y[i+1] = (2 - C h^2) y[i] - y[i-1], which turns at every step.
    std::vector<double> turns = {0, 1};
    for (std::size_t i = 1; i < 240; ++i) {
        turns.push_back((2 - 4.001) * turns[i] - turns[i - 1]);
    }
    std::string beyondProfile;
    for (std::size_t i = 0; i <= 240; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%g %g\n", static_cast<double>(i) / 240, turns[i] / turns[240]);
        beyondProfile += line;
    }
    const std::string beyond = write(dir, "beyond.txt", beyondProfile);
    const std::string shortInterval = write(dir, "short.txt", shortProfile);
    const std::string picture = dir.path() + "/p.png";
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string complaint;  // empty: drawn
    } cases[] = {
        {{"profile", BVP_SOLVER_EXPECTED_PROFILE, picture}, 0, ""},
        {{"profile", BVP_SOLVER_EXPECTED_PROFILE, picture, "201"}, 0, ""},
        {{"profile", BVP_SOLVER_EXPECTED_PROFILE, picture, "100"},
         1,
         std::string("plot: ") + BVP_SOLVER_EXPECTED_PROFILE +
             ": its second differences give y'' + 200 y = 0, not C = 100 (within 1%)"},
        {{"profile", coarse, picture}, 0, ""},
        {{"profile", hyperbolic, picture, "-30"}, 0, ""},
        {{"profile", hyperbolic, picture},
         1,
         "plot: " + hyperbolic + ": its second differences give y'' + -30 y = 0, not C = 200 (within 1%)"},
        // The rule's edges, 1% of C = -29.703 and of -30.303 away from the
        // -30 that the records give, and just past them.
        {{"profile", hyperbolic, picture, "-29.703"}, 0, ""},
        {{"profile", hyperbolic, picture, "-29.702"},
         1,
         "plot: " + hyperbolic + ": its second differences give y'' + -30 y = 0, not C = -29.702 (within 1%)"},
        {{"profile", hyperbolic, picture, "-30.303"}, 0, ""},
        {{"profile", hyperbolic, picture, "-30.304"},
         1,
         "plot: " + hyperbolic + ": its second differences give y'' + -30 y = 0, not C = -30.304 (within 1%)"},
        {{"profile", turning, picture, "167040"}, 0, ""},
        {{"profile", shortInterval, picture}, 0, ""},
        {{"profile", tenth, picture, "204"}, 0, ""},
        {{"profile", tenth, picture, "210"},
         1,
         "plot: " + tenth + ": its second differences give y'' + 200.013 y = 0, not C = 210 (within 1%)"},
        {{"profile", exact, picture, "200"}, 0, ""},
        {{"profile", exact, picture, "210"},
         1,
         "plot: " + exact + ": its second differences give y'' + 197.925 y = 0, not C = 210 (within 1%)"},
        {{"profile", tiny, picture, "200"}, 0, ""},
        {{"profile", tiny, picture, "2000"},
         1,
         "plot: " + tiny + ": its second differences give y'' + 200 y = 0, not C = 2000 (within 1%)"},
        {{"profile", beyond, picture, "230457.6"}, 0, ""},
        // With a problem line, C is the line's: given, it must be that one.
        {{"profile", problem, picture}, 0, ""},
        {{"profile", problem, picture, "-30.0"}, 0, ""},
        {{"profile", problem, picture, "-29.9"},
         1,
         "plot: " + problem + ": its problem line says y'' - 30 y = 0, not C = -29.9"},
    };
    for (const auto& tc : cases) {
        fs::remove(picture);
        const ProgramResult result = plot(tc.arguments);
        EXPECT_EQ(result.exitStatus, tc.status) << tc.arguments[1] << ": " << result.err;
        if (tc.complaint.empty()) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(fs::exists(picture)) << tc.arguments[1];
        } else {
            EXPECT_EQ(result.err, tc.complaint + "\n");
            EXPECT_FALSE(fs::exists(picture)) << tc.arguments[1];
        }
    }
}

TEST(PlotScript, DrawsWithTheCoefficientBvpParametersPrints) {
    // The script's default C is bvp_solver's own, and the problem it names
    // bvp_solver's is the rest of bvp_solver's.
    ProgramRun parameters;
    parameters.program = BVP_PARAMETERS_PROGRAM;
    const ProgramResult printed = runProgram(parameters);
    ASSERT_EQ(printed.exitStatus, 0);
    const auto script = readFile(PLOT_SCRIPT);
    ASSERT_TRUE(script);
    const std::string text = "\n" + printed.out;
    const auto value = [&](const std::string& name) {
        const auto at = text.find("\n" + name + "=");
        EXPECT_NE(at, std::string::npos) << name << " in " << printed.out;
        const auto start = at + name.size() + 2;
        return at == std::string::npos ? std::string() : text.substr(start, text.find('\n', start) - start);
    };
    const std::string c = value("c");
    EXPECT_NE(script->find("\ndefault_coefficient=" + c + "\n"), std::string::npos) << "c=" << c;
    ASSERT_EQ(value("x_start"), "0");
    const std::string problem =
        value("intervals") + " " + value("y_start") + " " + value("x_end") + " " + value("y_end");
    EXPECT_NE(script->find("\ndefault_problem=\"" + problem + "\"\n"), std::string::npos) << problem;
}

TEST(PlotScript, AnswersHelpAndVersionAndRefusesUnknownArgumentsWritingNothing) {
    TemporaryDirectory dir;
    const std::string input = write(dir, "profile.txt", coarseProfile);
    const ProgramResult help = plot({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("usage: plot [--format png|svg|pdf] [--] profile PROFILE_FILE OUT [C]\n", 0), 0U)
        << help.out;
    EXPECT_EQ(help.err, "");
    const ProgramResult version = plot({"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "plot (ode-exercises) " ODE_VERSION "\n");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--frobnicate"},
                                                      {"profile", "--frobnicate", input, dir.path() + "/p.png"},
                                                      {"--help", "extra"},
                                                      {"profile", input, dir.path() + "/p.png", "-v"},
                                                      {"--format", "jpg", "profile", input, "-"},
                                                      {"--format", "svg", "profile", input, dir.path() + "/p.svg"},
                                                      {"--format"},
                                                      {"profile", input, dir.path() + "/p.png", "0x10"},
                                                      {"profile", input, dir.path() + "/p.png", "inf"},
                                                      {"profile", input, dir.path() + "/p.png", "nan"},
                                                      {"profile", input, dir.path() + "/p.png", "1e400"}}) {
        const ProgramResult result = plot(arguments);
        EXPECT_EQ(result.exitStatus, 2) << arguments.back();
        EXPECT_EQ(result.out, "") << arguments.back();
        EXPECT_EQ(splitLines(result.err).size(), 1U) << result.err;
        EXPECT_NE(result.err.find("see plot --help"), std::string::npos) << result.err;
    }
    EXPECT_EQ(leftovers(dir, {input}), std::vector<std::string>{}) << "nothing written";
}

// --help and --version fail, with the system's reason, on an output that
// cannot be written; a picture, which writes nothing there, is drawn.
TEST(PlotScript, SaysWhyStandardOutputCannotBeWrittenAndDrawsWithoutIt) {
    const struct {
        test_support::StandardOutput output;
        const char* reason;
    } outputs[] = {{test_support::StandardOutput::DevFull, "No space left on device"},
                   {test_support::StandardOutput::Closed, "Bad file descriptor"}};
    TemporaryDirectory dir;
    const std::string input = write(dir, "profile.txt", coarseProfile);
    for (const auto& tc : outputs) {
        for (const char* option : {"--help", "--version"}) {
            ProgramRun run;
            run.program = "/bin/bash";
            run.arguments = {installedPlot(), option};
            run.standardOutput = tc.output;
            const ProgramResult result = runProgram(run);
            EXPECT_EQ(result.exitStatus, 1) << option << ", " << tc.reason;
            EXPECT_EQ(result.err, std::string("plot: cannot write to standard output: ") + tc.reason + "\n") << option;
        }
        if (haveGnuplot()) {
            ProgramRun run;
            run.program = "/bin/bash";
            run.arguments = {installedPlot(), "profile", input, dir.path() + "/p.png"};
            run.standardOutput = tc.output;
            const ProgramResult result = runProgram(run);
            EXPECT_EQ(result.exitStatus, 0) << tc.reason << ": " << result.err;
            EXPECT_EQ(result.err, "") << tc.reason;
            EXPECT_TRUE(fs::remove(dir.path() + "/p.png")) << tc.reason;
        }
    }
    // Nor do closed standard descriptors stand in the way of a drawing
    // (awk's checks among them): an older picture is replaced as with them
    // open.
    if (haveGnuplot()) {
        for (const std::vector<int>& closed : {std::vector<int>{0, 2}, std::vector<int>{0, 1, 2}}) {
            const std::string picture = write(dir, "p.png", "the older picture");
            ProgramRun run;
            run.program = "/bin/bash";
            run.arguments = {installedPlot(), "profile", BVP_SOLVER_EXPECTED_PROFILE, picture};
            run.closedDescriptors = closed;
            const ProgramResult result = runProgram(run);
            EXPECT_EQ(result.exitStatus, 0) << closed.size() << " closed";
            EXPECT_EQ(readFile(picture)->substr(0, formats[0].magic.size()), formats[0].magic) << closed.size();
        }
    }
}

TEST(PlotScript, RefusesABadCallAndNamesItselfAsItWasCalled) {
    // Installed as ode-plot, it calls itself ode-plot.
    TemporaryDirectory dir;
    const std::string installed = installPlot(dir.path(), "ode-plot");
    const std::string input = write(dir, "profile.txt", "0 0\n1 1\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string complaint;
    } cases[] = {
        {{}, 2, "ode-plot: no kind of picture given; see ode-plot --help"},
        {{"profile", input}, 2, "ode-plot: profile takes PROFILE_FILE OUT [C]; see ode-plot --help"},
        {{"decay", input, dir.path() + "/p.png", "200"}, 2, "ode-plot: decay takes INPUT_FILE OUT"},
        {{"histogram", input, dir.path() + "/p.png"}, 2, "ode-plot: unknown kind of picture \"histogram\""},
        {{"profile", input, dir.path() + "/p.png", "abc"},
         2,
         "ode-plot: the coefficient C takes a finite decimal number, not \"abc\"; see ode-plot --help"},
        {{"profile", input, dir.path() + "/absent/p.png", "1"},
         1,
         "ode-plot: cannot open the picture \"" + dir.path() + "/absent/p.png\": No such file or directory\n"},
    };
    for (const auto& tc : cases) {
        const ProgramResult result = plot(tc.arguments, installed);
        EXPECT_EQ(result.exitStatus, tc.status) << tc.complaint;
        EXPECT_EQ(result.err.rfind(tc.complaint, 0), 0U) << result.err;
        EXPECT_FALSE(fs::exists(dir.path() + "/p.png"));
    }
}

TEST(PlotScript, RefusesAnOutputThatWouldLoseOrHideAFileWritingNothing) {
    TemporaryDirectory dir;
    // The data file has a picture's ending on purpose: its name alone would pass as an output, and
    // nothing but the check that both are the same file keeps the data from being overwritten.
    const std::string input = write(dir, "t.png", coarseProfile);
    const std::string folder = dir.path() + "/pictures";
    fs::create_directory(folder);
    // A directory with a picture's name, so that the ending alone can't make it acceptable.
    fs::create_directory(dir.path() + "/p.png");
    fs::create_symlink(input, dir.path() + "/link.png");
    // Order of the checks matters for the wording: an existing directory is named as one with or
    // without its closing slash, while "absent/", which is no directory, falls through to the
    // complaint about the ending. The link has a different name from the input and must be
    // followed to be recognised.
    const struct {
        std::string output;
        std::string complaint;
    } cases[] = {
        {folder, "\"" + folder + "\" is a directory: name the picture's file"},
        {folder + "/", "\"" + folder + "/\" is a directory: name the picture's file"},
        {dir.path() + "/p.png", "\"" + dir.path() + "/p.png\" is a directory: name the picture's file"},
        {dir.path() + "/absent/", "\"" + dir.path() + "/absent/\": the picture's name must end in .png, .svg or .pdf"},
        {input, "\"" + input + "\" is the input file itself"},
        {dir.path() + "/link.png", "\"" + dir.path() + "/link.png\" is the input file itself"},
        {dir.path() + "/p.jpg", "\"" + dir.path() + "/p.jpg\": the picture's name must end in .png, .svg or .pdf"},
    };
    // Standard input read from the picture's own file.
    ProgramRun fromItself;
    fromItself.program = "/bin/bash";
    fromItself.arguments = {installedPlot(), "profile", "-", input};
    fromItself.inputFile = input;
    // The arguments hold "-" and a path, so comparing names can't reveal the clash. The script has
    // to compare the file open as its standard input with the one the output names.
    const ProgramResult itself = runProgram(fromItself);
    EXPECT_EQ(itself.exitStatus, 2);
    EXPECT_EQ(itself.err, "plot: \"" + input + "\" is standard input itself, the data to draw; see plot --help\n");
    EXPECT_EQ(readFile(input), std::string(coarseProfile));
    for (const auto& tc : cases) {
        const ProgramResult result = plot("profile", input, tc.output);
        EXPECT_EQ(result.exitStatus, 2) << tc.output;
        EXPECT_EQ(result.err, "plot: " + tc.complaint + "; see plot --help\n") << tc.output;
        EXPECT_EQ(readFile(input), std::string(coarseProfile)) << tc.output;
        EXPECT_EQ(test_support::directoryEntries(folder), std::vector<std::string>{}) << tc.output;
        EXPECT_EQ(test_support::directoryEntries(dir.path() + "/p.png"), std::vector<std::string>{}) << tc.output;
        // The listing is compared whole and in order, so a temporary file left behind, a missing
        // link or a new "absent" or "p.jpg" would each show.
        EXPECT_EQ(test_support::directoryEntries(dir.path()),
                  (std::vector<std::string>{"link.png", "p.png", "pictures", "t.png"}))
            << tc.output;
    }
}

// A write that fails is reported in the file step's words with the
// system's reason, and leaves the older picture as it was and nothing
// beside it: a picture that may not be written, in a folder that may not be
// written (as another user when run as root), and a file-size limit, which
// fails the drawing's write as a full disk does.
TEST(PlotScript, ReportsAFailedWriteWithTheSystemsReasonAndLeavesTheOlderPicture) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    // The run below may be made as another user, who has to be able to enter the folder, read the
    // data and reach the script.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string script = installPlot(dir.path());
    const std::string input = write(dir, "profile.txt", coarseProfile);
    const std::string folder = dir.path() + "/pictures";
    fs::create_directory(folder);
    const std::string output = folder + "/p.png";
    write(dir, "pictures/p.png", "the older picture");

    ProgramRun run;
    run.program = "/bin/bash";
    run.arguments = {script, "profile", input, output};
    // Permission bits don't hold root back, so as root the script is run as a user who owns
    // neither the picture nor its folder. Otherwise the test takes the write bits away from its
    // own files, which stops their owner just as well.
    if (test_support::canSwitchUsers()) {
        run.userId = 65534;
        run.groupId = 65534;
    } else {
        fs::permissions(output, fs::perms(0444));
        fs::permissions(folder, fs::perms(0555));
    }
    const ProgramResult unwritable = runProgram(run);
    // The bits are put back before anything is checked: the runs with a size limit must fail at
    // the limit and not at the folder, and a folder without write permission couldn't be emptied
    // when the test ends.
    fs::permissions(folder, fs::perms(0755));
    fs::permissions(output, fs::perms(0644));
    EXPECT_EQ(unwritable.exitStatus, 1);
    EXPECT_EQ(unwritable.err, "plot: cannot write the picture \"" + output +
                                  "\": neither the file nor its folder may be written: Permission denied\n");

    // Writing past the limit raises SIGXFSZ, which kills the process by default; if the signal is
    // ignored, the write fails with "File too large" instead. Both ways must end in the same
    // message, so the script can't rely on the caller to have ignored the signal.
    for (const bool signalIgnored : {true, false}) {  // (ulimit -f 4 sets no handler for SIGXFSZ)
        ProgramRun limited;
        limited.program = "/bin/bash";
        // Just the arguments are taken over from the earlier run, not its user, so this failure
        // comes from the limit alone.
        limited.arguments = run.arguments;
        // 4096 bytes is less than the 5000 that the first test requires of each picture, so the
        // drawing is sure to run into it.
        limited.fileSizeLimit = 4096;
        limited.fileSizeSignalIgnored = signalIgnored;
        const ProgramResult tooLarge = runProgram(limited);
        EXPECT_EQ(tooLarge.exitStatus, 1) << signalIgnored;
        // The failure strikes while the picture is still being drawn in the temporary folder,
        // before the output is touched. The message names that folder: TMPDIR if it is set, /tmp
        // otherwise.
        EXPECT_EQ(tooLarge.err, "plot: cannot write the picture in the temporary folder " +
                                    std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                    ": File too large\n")
            << signalIgnored;
    }

    EXPECT_EQ(readFile(output), std::string("the older picture"));
    EXPECT_EQ(test_support::directoryEntries(folder), std::vector<std::string>{"p.png"});
}

// An output that is not a picture of this user's with one name is written
// through its name, as `cat picture > OUT` writes it, so that it stays what
// it is: a link and its target, both names of a hard link, a device.
TEST(PlotScript, WritesThroughALinkAHardLinkOrADeviceAsTheShellDoes) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    const std::string elsewhere = write(dir, "elsewhere.png", "older");
    fs::create_symlink(elsewhere, dir.path() + "/link.png");
    // The target doesn't exist yet. Writing through the link has to create made.png and leave the
    // link pointing to it.
    fs::create_symlink(dir.path() + "/made.png", dir.path() + "/dangling.png");
    write(dir, "first.png", "older");
    // Two names for one file. Renaming a new picture onto first.png would cut the tie and leave
    // "older" under second.png, which is why the case below looks for the picture under the other
    // name.
    fs::create_hard_link(dir.path() + "/first.png", dir.path() + "/second.png");
    fs::create_symlink("/dev/full", dir.path() + "/full.png");
    const std::string png = formats[0].magic;
    const struct {
        const char* output;
        const char* written;  // the file that must hold the picture
    } cases[] = {{"link.png", "elsewhere.png"}, {"dangling.png", "made.png"}, {"first.png", "second.png"}};
    for (const auto& tc : cases) {
        const ProgramResult result = plot("decay", input, dir.path() + "/" + tc.output);
        EXPECT_EQ(result.exitStatus, 0) << tc.output << ": " << result.err;
        const auto picture = readFile(dir.path() + "/" + tc.written);
        ASSERT_TRUE(picture) << tc.output;
        EXPECT_EQ(picture->substr(0, png.size()), png) << tc.output;
    }
    // A rename onto these names would have put plain files in place of the links.
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/link.png"));
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/dangling.png"));
    EXPECT_EQ(fs::hard_link_count(dir.path() + "/first.png"), 2U);

    // The device accepts being opened and fails on writing, so the error comes late, after the
    // drawing has succeeded. The message gives the name the caller used and not /dev/full.
    const ProgramResult full = plot("decay", input, dir.path() + "/full.png");
    EXPECT_EQ(full.exitStatus, 1);
    EXPECT_EQ(full.err, "plot: cannot write the picture \"" + dir.path() + "/full.png\": No space left on device\n");
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/full.png"));
    EXPECT_EQ(test_support::directoryEntries(dir.path()),
              (std::vector<std::string>{"dangling.png", "elsewhere.png", "first.png", "full.png", "link.png",
                                        "made.png", "second.png", "table.txt"}))
        << "nothing beside them";
}

// As another user: that user's own picture in a folder it may not write is
// written in place, as `>` writes it; root's picture there, and its own
// read-only one, are refused by the kernel and stay as they were. In a
// folder of its own, its picture is replaced whole with its permission
// bits, and one with a group that a new file would not get is written in
// place, keeping it.
TEST(PlotScript, WritesAnOwnPictureInAFolderThatMayNotBeWrittenAndRefusesAnotherUsers) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to make another user's files and run as a user";
    }
    TemporaryDirectory dir;
    // Others may enter and read but not write: user 65534 can't create a file here, so a new
    // picture can't be made beside the old one and renamed.
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string script = installPlot(dir.path());
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    const std::string own = write(dir, "own.png", "older");
    const std::string roots = write(dir, "roots.png", "older");
    // Owning the file is enough to write into it in place, even where its folder is closed to the
    // user.
    ASSERT_EQ(chown(own.c_str(), 65534, 65534), 0);
    ProgramRun run;
    run.program = "/bin/bash";
    run.userId = 65534;
    run.groupId = 65534;
    run.arguments = {script, "decay", input, own};
    const ProgramResult mine = runProgram(run);
    EXPECT_EQ(mine.exitStatus, 0) << mine.err;
    EXPECT_EQ(readFile(own)->substr(0, formats[0].magic.size()), formats[0].magic);
    run.arguments = {script, "decay", input, roots};
    const ProgramResult theirs = runProgram(run);
    EXPECT_EQ(theirs.exitStatus, 1);
    EXPECT_EQ(theirs.err, "plot: cannot write the picture \"" + roots +
                              "\": neither the file nor its folder may be written: Permission denied\n");
    EXPECT_EQ(readFile(roots), std::string("older"));
    EXPECT_EQ(test_support::directoryEntries(dir.path()),
              (std::vector<std::string>{"own.png", "plot", "replace-file", "roots.png", "table.txt"}));

    // The second half uses a folder that the user owns, where a new file can be made and renamed
    // over the old one.
    const std::string folder = dir.path() + "/users";
    fs::create_directory(folder);
    const std::string readOnly = write(dir, "users/read-only.png", "older");
    const std::string private_ = write(dir, "users/private.png", "older");
    const std::string grouped = write(dir, "users/grouped.png", "older");
    for (const auto& path : {folder, readOnly, private_, grouped}) {
        // grouped.png keeps group 0, to which the user doesn't belong. A new file made by that
        // user couldn't be given this group, so replacing the picture would lose it.
        ASSERT_EQ(chown(path.c_str(), 65534, path == grouped ? 0 : 65534), 0) << path;
    }
    // Renaming needs write permission on the folder alone, so the owner could swap this file in
    // spite of its 0444. The script is expected to respect the bit and refuse, as `>` would.
    fs::permissions(readOnly, fs::perms(0444));
    fs::permissions(private_, fs::perms(0640));
    run.arguments = {script, "decay", input, readOnly};
    const ProgramResult refused = runProgram(run);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(refused.err,
              "plot: cannot write the picture \"" + readOnly + "\": the file may not be written: Permission denied\n");
    EXPECT_EQ(readFile(readOnly), std::string("older"));
    for (const auto& path : {private_, grouped}) {
        struct stat before {};
        ASSERT_EQ(::stat(path.c_str(), &before), 0) << path;
        run.arguments = {script, "decay", input, path};
        const ProgramResult drawn = runProgram(run);
        EXPECT_EQ(drawn.exitStatus, 0) << path << ": " << drawn.err;
        EXPECT_EQ(readFile(path)->substr(0, formats[0].magic.size()), formats[0].magic) << path;
        struct stat after {};
        ASSERT_EQ(::stat(path.c_str(), &after), 0) << path;
        // The mask 07777 takes in the setuid, setgid and sticky bits as well as the nine
        // permission bits. private.png must come back with its 0640, not the 0644 that a new file
        // gets under umask 022.
        EXPECT_EQ(after.st_mode & 07777, path == private_ ? 0640U : 0644U) << path;
        EXPECT_EQ(after.st_gid, path == grouped ? 0U : 65534U) << path;
        // A rename puts a different file, with another inode number, under the name; writing in
        // place keeps the number. So the number must change for private.png and stay for
        // grouped.png.
        EXPECT_EQ(after.st_ino == before.st_ino, path == grouped) << path << ": replaced whole or written in place";
    }
    EXPECT_EQ(test_support::directoryEntries(folder),
              (std::vector<std::string>{"grouped.png", "private.png", "read-only.png"}));
}

// The script finds replace-file beside its real file, as installed (bin/
// holding a link to it), or in the build of its clone, also through a link
// from elsewhere; a copy with neither, or a clone whose build cannot make
// it, says so.
TEST(PlotScript, FindsItsHelperBesideItsRealFileOrInTheBuildOfItsClone) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    fs::create_directories(dir.path() + "/prefix/libexec/ode-exercises");
    fs::create_directories(dir.path() + "/prefix/bin");
    installPlot(dir.path() + "/prefix/libexec/ode-exercises", "ode-plot");
    // The relative target is resolved from bin/, where the link lies. No helper is in bin/, so the
    // script must follow the link to libexec to find it.
    fs::create_symlink("../libexec/ode-exercises/ode-plot", dir.path() + "/prefix/bin/ode-plot");
    fs::create_directories(dir.path() + "/clone/scripts");
    fs::create_directories(dir.path() + "/clone/build/tools");
    // The presets file beside scripts/ is what makes the folder count as a clone. It is empty, so
    // an attempt to run cmake here would end in the parse error expected of "unbuilt"; success
    // shows that the helper already built is used as it is.
    write(dir, "clone/CMakePresets.json", "");
    fs::copy_file(PLOT_SCRIPT, dir.path() + "/clone/scripts/plot");
    fs::copy_file(REPLACE_FILE_PROGRAM, dir.path() + "/clone/build/tools/replace-file");
    fs::create_symlink(dir.path() + "/clone/scripts/plot", dir.path() + "/linked-plot");
    fs::create_directories(dir.path() + "/unbuilt/scripts");
    write(dir, "unbuilt/CMakePresets.json", "");
    fs::copy_file(PLOT_SCRIPT, dir.path() + "/unbuilt/scripts/plot");
    // Neither a helper beside it nor a presets file above it: the script has nowhere to look and
    // nothing to build.
    fs::create_directory(dir.path() + "/lonely");
    fs::copy_file(PLOT_SCRIPT, dir.path() + "/lonely/plot");
    const struct {
        std::string script;
        std::string complaint;  // empty: drawn
    } cases[] = {
        {dir.path() + "/prefix/bin/ode-plot", ""},
        {dir.path() + "/linked-plot", ""},
        {dir.path() + "/unbuilt/scripts/plot",
         "plot: cannot build its helper replace-file in " + dir.path() +
             "/unbuilt/build (cmake --build --preset default --target replace-file): CMake Error: Could not read "
             "presets from " +
             dir.path() + "/unbuilt: JSON parse error\n"},
        {dir.path() + "/lonely/plot", "plot: its helper replace-file is missing beside " + dir.path() + "/lonely\n"},
    };
    for (const auto& tc : cases) {
        const std::string output = dir.path() + "/p.png";
        const ProgramResult result = plot({"decay", input, output}, tc.script);
        EXPECT_EQ(result.exitStatus, tc.complaint.empty() ? 0 : 1) << tc.script;
        EXPECT_EQ(result.err, tc.complaint) << tc.script;
        EXPECT_EQ(fs::exists(output), tc.complaint.empty()) << tc.script;
        // Clears the shared output for the next case. When no picture was drawn, remove just
        // returns false.
        fs::remove(output);
    }
}

// A drawing that fails part-way, or comes out empty, replaces nothing: a
// stand-in for gnuplot first on PATH.
TEST(PlotScript, ADrawingThatFailedOrCameOutEmptyReplacesNothing) {
    TemporaryDirectory dir;
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    const std::string output = write(dir, "p.png", "the older picture");
    fs::create_directory(dir.path() + "/bin");
    const struct {
        const char* gnuplot;
        std::string complaint;
    } cases[] = {
        {"printf 'half a picture'; echo 'cannot go on' >&2; exit 1",
         "plot: gnuplot could not draw " + input + ": cannot go on \n"},
        {"exit 0", "plot: gnuplot drew nothing for " + input + "\n"},
    };
    for (const auto& tc : cases) {
        write(dir, "bin/gnuplot", std::string("#!/bin/sh\n") + tc.gnuplot + "\n");
        // A file made by ofstream has no execute bit, and the shell passes over such a file when
        // it searches PATH.
        fs::permissions(dir.path() + "/bin/gnuplot", fs::perms(0755));
        ProgramRun run;
        run.program = "/bin/bash";
        run.arguments = {installedPlot(), "decay", input, output};
        // The folder is put in front and the rest of PATH kept, since the script still needs awk
        // and the other usual tools.
        run.environment["PATH"] = dir.path() + "/bin:" + std::getenv("PATH");
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 1) << tc.gnuplot;
        EXPECT_EQ(result.err, tc.complaint) << tc.gnuplot;
        EXPECT_EQ(readFile(output), std::string("the older picture")) << tc.gnuplot;
        // The folder bin belongs to the test and counts as an entry, so it is listed with the
        // inputs.
        EXPECT_EQ(leftovers(dir, {input, output, dir.path() + "/bin"}), std::vector<std::string>{}) << tc.gnuplot;
    }
}

// Whether the process is running (not gone, not a zombie awaiting its
// reaper).
bool running(const std::string& pid) {
    const auto stat = readFile("/proc/" + pid + "/stat");
    return stat && stat->find(") Z ") == std::string::npos;
}

// A signal while gnuplot draws ends its whole session at once, also a
// gnuplot that ignores the signals (as one stuck in a wait did), and this
// script with the status 128 + the signal's number; during the final write
// it waits for the write.  The picture is the older one or the whole new
// one, and nothing is left in the temporary folder.  Stand-ins: a gnuplot
// first on PATH that waits to be ended (giving up by itself after a minute,
// which must not come), and a replace-file that waits for the signal to
// have been sent.
TEST(PlotScript, ASignalEndsTheDrawingAtOnceAndWaitsForTheFinalWrite) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/bin");
    fs::create_directory(dir.path() + "/tmp");
    write(dir, "bin/gnuplot",
          "#!/bin/sh\n[ \"$IGNORE\" != yes ] || trap '' INT TERM HUP\necho $$ > \"$DIR/drawing\"\n"
          "[ \"$PHASE\" != writing ] || { printf 'the new picture'; exit 0; }\n"
          "for i in $(seq 600); do sleep 0.1; done\n: > \"$DIR/gave-up\"\n");
    write(
        dir, "bin/replace-file",
        "#!/bin/sh\n: > \"$DIR/writing\"\nuntil [ -e \"$DIR/sent\" ]; do sleep 0.01; done\nexec \"$REPLACE\" \"$@\"\n");
    fs::create_directory(dir.path() + "/installed");
    const std::string script = installPlot(dir.path() + "/installed");
    fs::copy_file(dir.path() + "/bin/replace-file", dir.path() + "/installed/replace-file",
                  fs::copy_options::overwrite_existing);
    for (const char* name : {"bin/gnuplot", "installed/replace-file"}) {
        fs::permissions(dir.path() + "/" + name, fs::perms(0755));
    }
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    const struct {
        const char* signal;
        int number;
        const char* phase;
        const char* ignore;
        const char* picture;  // what the picture holds afterwards
    } cases[] = {
        {"INT", 2, "drawing", "yes", "the older picture"}, {"TERM", 15, "drawing", "no", "the older picture"},
        {"HUP", 1, "drawing", "yes", "the older picture"}, {"INT", 2, "writing", "yes", "the new picture"},
        {"TERM", 15, "writing", "yes", "the new picture"}, {"HUP", 1, "writing", "yes", "the new picture"},
    };
    for (const auto& tc : cases) {
        const std::string context = std::string(tc.signal) + " while " + tc.phase;
        for (const char* name : {"drawing", "writing", "sent", "gave-up"}) {
            fs::remove(dir.path() + "/" + name);
        }
        const std::string output = write(dir, "p.png", "the older picture");
        ProgramRun run;
        run.program = "/bin/bash";
        // (With job control the script is started as from a terminal, in a
        // process group of its own, without the signals ignored; its
        // reports go to descriptor 3.  SIGINT and SIGHUP go to the whole
        // group, as a terminal's Ctrl-C and hangup do, SIGTERM to the
        // script alone, as kill sends it.)
        run.arguments = {"-c",
                         "exec 3>&2 2>/dev/null; set -m\n"
                         "bash \"$0\" decay \"$1\" \"$2\" 2>&3 & p=$!\n"
                         "until [ -e \"$DIR/$PHASE\" ]; do sleep 0.01; done\n"
                         "kill -s \"$SIGNAL\" -- \"$TO$p\"; : > \"$DIR/sent\"; wait \"$p\"; echo \"$?\"",
                         script, input, output};
        run.environment = {{"PATH", dir.path() + "/bin:" + std::getenv("PATH")},
                           {"TMPDIR", dir.path() + "/tmp"},
                           {"DIR", dir.path()},
                           {"PHASE", tc.phase},
                           {"IGNORE", tc.ignore},
                           {"SIGNAL", tc.signal},
                           {"TO", tc.number == 15 ? "" : "-"},
                           {"REPLACE", REPLACE_FILE_PROGRAM}};
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.out, std::to_string(128 + tc.number) + "\n") << context << ": " << result.err;
        EXPECT_EQ(result.err, "") << context;
        EXPECT_EQ(readFile(output), std::string(tc.picture)) << context;
        EXPECT_EQ(test_support::directoryEntries(dir.path() + "/tmp"), std::vector<std::string>{}) << context;
        const auto gnuplot = readFile(dir.path() + "/drawing");
        ASSERT_TRUE(gnuplot) << context;
        const std::string pid = gnuplot->substr(0, gnuplot->find('\n'));
        EXPECT_FALSE(running(pid)) << context << ": gnuplot " << pid;
        EXPECT_FALSE(fs::exists(dir.path() + "/gave-up")) << context;
    }
}

// "--" ends the options, so that names starting with "-" can follow it;
// before it, such a name is an unknown option.  A stand-in gnuplot draws.
TEST(PlotScript, TakesNamesStartingWithADashAfterTheEndOfTheOptions) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/bin");
    write(dir, "bin/gnuplot", "#!/bin/sh\nprintf 'a picture'\n");
    fs::permissions(dir.path() + "/bin/gnuplot", fs::perms(0755));
    write(dir, "-table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    write(dir, "-hyperbolic.txt", hyperbolicProfile);
    const struct {
        std::vector<std::string> arguments;
        int status;
        const char* written;  // the picture's file; nullptr: none
    } cases[] = {
        {{"--", "decay", "-table.txt", "-p.png"}, 0, "-p.png"},
        {{"decay", "--", "-table.txt", "-p.png"}, 0, "-p.png"},
        {{"--format", "svg", "--", "decay", "-table.txt", "-"}, 0, nullptr},
        {{"profile", "--", "-hyperbolic.txt", "-p.png", "-30"}, 0, "-p.png"},
        {{"decay", "-table.txt", "-p.png"}, 2, nullptr},
        {{"decay", "--", "--", "-p.png"}, 1, nullptr},  // an input named "--"
    };
    for (const auto& tc : cases) {
        fs::remove(dir.path() + "/-p.png");
        ProgramRun run;
        run.program = "/bin/bash";
        run.arguments = {installedPlot()};
        run.arguments.insert(run.arguments.end(), tc.arguments.begin(), tc.arguments.end());
        run.workingDirectory = dir.path();
        run.environment["PATH"] = dir.path() + "/bin:" + std::getenv("PATH");
        const ProgramResult result = runProgram(run);
        const std::string context = tc.arguments[0] + " " + tc.arguments[1] + " " + tc.arguments[2];
        EXPECT_EQ(result.exitStatus, tc.status) << context << ": " << result.err;
        if (tc.status == 0) {
            EXPECT_EQ(tc.written ? *readFile(dir.path() + "/" + tc.written) : result.out, "a picture") << context;
        } else {
            EXPECT_FALSE(fs::exists(dir.path() + "/-p.png")) << context;
        }
    }
}

// A name of 250 bytes, near the limit of 255: the new file beside it must
// fit too.
TEST(PlotScript, TakesANameNearTheLengthLimit) {
    if (!haveGnuplot()) {
        GTEST_SKIP() << "gnuplot is not installed";
    }
    TemporaryDirectory dir;
    const std::string input = write(dir, "table.txt", "0.5 0.5\n1 0.25\nODE_END\n");
    // 246 letters and ".png" make 250 bytes. That leaves 5 bytes for anything added, so a
    // temporary name formed by a longer suffix on this one would be refused by the file system.
    const std::string output = dir.path() + "/" + std::string(246, 'p') + ".png";
    // The first round makes the picture and the second replaces it, which may take a different
    // path through the file step.
    for (const char* time : {"new", "again"}) {
        const ProgramResult result = plot("decay", input, output);
        EXPECT_EQ(result.exitStatus, 0) << time << ": " << result.err;
        EXPECT_EQ(leftovers(dir, {input, output}), std::vector<std::string>{}) << time;
    }
}

// The bash completion installed with the package, sourced into a plain
// bash: what it offers at each position, sorted.
std::vector<std::string> completions(const std::string& folder, const std::vector<std::string>& words) {
    std::string line = "cd '" + folder + "' && source '" + std::string(PLOT_COMPLETION) + "' && COMP_WORDS=(";
    for (const auto& word : words) {
        line += "'" + word + "' ";
    }
    line += ") && COMP_CWORD=" + std::to_string(words.size() - 1) +
            " && _ode_plot && { [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\\n' \"${COMPREPLY[@]}\" | sort; }";
    ProgramRun run;
    run.program = "/bin/bash";
    run.arguments = {"-c", line};
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return splitLines(result.out);
}

TEST(PlotCompletion, OffersTheKindsThenAnyInputThenPicturesAndFolders) {
    TemporaryDirectory dir;
    for (const char* name : {"decay.txt", "old.png", "old.svg", "old.pdf", "notes.md"}) {
        write(dir, name, "");
    }
    fs::create_directory(dir.path() + "/pictures");
    using Words = std::vector<std::string>;
    EXPECT_EQ(completions(dir.path(), {"ode-plot", ""}),
              (Words{"--format", "--help", "--version", "convergence", "decay", "inverse", "phases", "profile"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--format", ""}), (Words{"pdf", "png", "svg"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--format", "svg", ""}),
              (Words{"convergence", "decay", "inverse", "phases", "profile"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--format", "svg", "decay", "d"}), Words{"decay.txt"});
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--format", "svg", "decay", "decay.txt", ""}),
              (Words{"-", "pictures"}))
        << "the picture goes to standard output, or a folder leads to a file";
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "p"}), (Words{"phases", "profile"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "decay", ""}),
              (Words{"decay.txt", "notes.md", "old.pdf", "old.png", "old.svg", "pictures"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "decay", "decay.txt", ""}),
              (Words{"old.pdf", "old.png", "old.svg", "pictures"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--help", ""}), Words{});
    // After "--", kinds and then names, also those that start with "-".
    write(dir, "-table.txt", "");
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--", ""}),
              (Words{"convergence", "decay", "inverse", "phases", "profile"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--", "decay", "-"}), Words{"-table.txt"});
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "decay", "--", "-"}), Words{"-table.txt"});
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--format", "svg", "--", "decay", "-table.txt", ""}),
              (Words{"-", "pictures"}));
    EXPECT_EQ(completions(dir.path(), {"ode-plot", "--", "decay", "-table.txt", "o"}),
              (Words{"old.pdf", "old.png", "old.svg"}));
}

}  // namespace
