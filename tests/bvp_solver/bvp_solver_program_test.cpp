// The real bvp_solver program, run as a user runs it.  A full run forms the
// inverse of the dense 11999 x 11999 system (two matrices of 1.15 GB; how
// long it takes is in docs/performance.md).
#include "tests/support/files.hpp"
#include "tests/support/lost_output.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"
#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::splitLines;
using test_support::TemporaryDirectory;

const std::string announcement = "Jacobi solver initialized.\n";
const std::string failurePrefix = "Jacobiのやろうなんかえらーしおったで. ";

// A home folder of its own for each test, with Data/test03 in it unless the
// test removes it, and bvp_solver run with HOME set to it.
class BvpSolverProgram : public ::testing::Test {
protected:
    BvpSolverProgram() { fs::create_directories(folder()); }

    std::string folder() const { return home.path() + "/Data/test03"; }
    std::string profile() const { return folder() + "/C200N20.JACOBI"; }

    ProgramRun run() const {
        ProgramRun run;
        run.program = BVP_SOLVER_PROGRAM;
        run.environment["HOME"] = home.path();
        return run;
    }

    TemporaryDirectory home;
};

TEST_F(BvpSolverProgram, WritesTheProfileAndConfirmsIt) {
    ProgramRun withArguments = run();
    withArguments.arguments = {"--help", "-v", "C200N20.JACOBI"};  // ignored
    const ProgramResult result = runProgram(withArguments);

    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, announcement + "Saved: \"" + profile() + "\"\n");

    const auto content = readFile(profile());
    ASSERT_TRUE(content);
    const std::vector<std::string> records = splitLines(*content);
    ASSERT_EQ(records.size(), 12001U);
    EXPECT_EQ(content->back(), '\n');
    EXPECT_EQ(records[0], "0 0");
    EXPECT_EQ(records[1].substr(0, 12), "8.33333e-05 ");
    EXPECT_EQ(records[2].substr(0, 12), "0.000166667 ");
    EXPECT_EQ(records[12000], "1 1");
    EXPECT_EQ(content, readFile(BVP_SOLVER_EXPECTED_PROFILE)) << "byte for byte what numpy's dense inverse gives";

    // Every record is two numbers; the values, at six significant digits,
    // against the exact solution at x = i / N.
    std::vector<double> values;
    for (const std::string& record : records) {
        std::istringstream fields(record);
        double x = 0.0;
        double y = 0.0;
        std::string rest;
        ASSERT_TRUE(fields >> x >> y) << record;
        ASSERT_FALSE(fields >> rest) << record;
        values.push_back(y);
    }
    EXPECT_LT(reference::largestProfileError(values, reference::specified.c), 6e-6)
        << "5e-6 from the printing, 7e-7 from the method";
}

// A folder that is not there: the failure line, then how to make it,
// quoted for the shell; nothing is created.  Where the folder is there (or
// a link stands at its name) and the name is missing further on, the
// failure line alone.
TEST_F(BvpSolverProgram, ReportsAProfileFileItCannotWriteAndHowToMakeAMissingFolder) {
    const std::string advice =
        "bvp_solver: the profile's folder does not exist (bvp_solver creates none); make it with: ";
    const std::string quoted = home.path() + "/it's new";
    const struct {
        const char* situation;
        std::string home;     // HOME for the run
        std::string profile;  // the path the failure line names
        std::string command;  // the advice's command, or empty
    } cases[] = {
        {"no Data/test03", home.path(), profile(), "mkdir -p '" + folder() + "'"},
        {"a HOME that is not there, with a quote in its name", quoted, quoted + "/Data/test03/C200N20.JACOBI",
         "mkdir -p '" + home.path() + "/it'\\''s new/Data/test03'"},
        {"a dangling link at the profile's name", home.path(), profile(), ""},
        {"a dangling link at the folder's name", home.path(), profile(), ""},
        // mkdir -p would stop at the link: no advice that cannot work.
        {"a dangling link along the folder's path", home.path(), profile(), ""},
    };
    for (const auto& tc : cases) {
        fs::remove_all(home.path() + "/Data");
        const std::string situation = tc.situation;
        if (situation == "a dangling link at the profile's name") {
            fs::create_directories(folder());
            fs::create_symlink(home.path() + "/absent/C200N20.JACOBI", profile());
        } else if (situation == "a dangling link at the folder's name") {
            fs::create_directories(home.path() + "/Data");
            fs::create_symlink(home.path() + "/absent", folder());
        } else if (situation == "a dangling link along the folder's path") {
            fs::create_symlink(home.path() + "/absent", home.path() + "/Data");
        }
        const bool hadData = fs::exists(fs::symlink_status(home.path() + "/Data"));
        ProgramRun failing = run();
        failing.environment["HOME"] = tc.home;
        const ProgramResult result = runProgram(failing);
        ASSERT_TRUE(result.exited) << tc.situation << ": signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1) << tc.situation;
        EXPECT_EQ(result.out, announcement) << tc.situation << ": no confirmation";
        EXPECT_EQ(result.err, failurePrefix + "cannot open the profile file \"" + tc.profile +
                                  "\": No such file or directory\n" +
                                  (tc.command.empty() ? "" : advice + tc.command + "\n"))
            << tc.situation;
        EXPECT_EQ(fs::exists(fs::symlink_status(home.path() + "/Data")), hadData)
            << tc.situation << ": no folder is created";
        EXPECT_FALSE(fs::exists(home.path() + "/absent")) << tc.situation << ": nothing is created";
        EXPECT_FALSE(fs::exists(quoted)) << tc.situation << ": nothing is created";
        if (!tc.command.empty()) {
            // The command, as printed, makes the very folder the profile needs.
            ProgramRun shell;
            shell.program = "/bin/sh";
            shell.arguments = {"-c", tc.command};
            EXPECT_EQ(runProgram(shell).exitStatus, 0) << tc.command;
            EXPECT_TRUE(fs::is_directory(fs::path(tc.profile).parent_path())) << tc.command;
            fs::remove_all(tc.home == quoted ? quoted : home.path() + "/Data");
        }
    }
}

TEST_F(BvpSolverProgram, NamesAMissingHomeBeforeAnyWork) {
    ProgramRun withoutHome = run();
    withoutHome.environment["HOME"] = std::nullopt;
    const ProgramResult result = runProgram(withoutHome);
    ASSERT_TRUE(result.exited);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.out, "") << "the solver is not even constructed";
    EXPECT_NE(result.err.find("HOME"), std::string::npos) << result.err;
    EXPECT_EQ(splitLines(result.err).size(), 1U) << result.err;
}

TEST_F(BvpSolverProgram, AnEmptyHomeNamesTheCurrentFolder) {
    // HOME set but empty: the profile goes to Data/test03 below the folder
    // the program runs in, and the confirmation names that relative path.
    ProgramRun emptyHome = run();
    emptyHome.environment["HOME"] = "";
    emptyHome.workingDirectory = home.path();
    const ProgramResult result = runProgram(emptyHome);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, announcement + "Saved: \"Data/test03/C200N20.JACOBI\"\n");
    EXPECT_EQ(readFile(profile()), readFile(BVP_SOLVER_EXPECTED_PROFILE));
    EXPECT_EQ(test_support::directoryEntries(folder()), std::vector<std::string>{"C200N20.JACOBI"});
}

TEST_F(BvpSolverProgram, EndsWithAMessageWhenMemoryRunsShortAndRunsWhereItSuffices) {
    if (test_support::underAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under ulimit -v";
    }
    // From 100 MB up to just short of the two 1.15 GB matrices (2.3036 GB)
    // the run ends at once with the message; from 2.4 GB on it runs to the
    // end.  With every kind of thread-count setting: the threads must not
    // take the room that the matrices need.
    const std::string cores = std::to_string(std::thread::hardware_concurrency());
    const std::optional<std::string> threadSettings[] = {std::nullopt, "1", "4", cores, "abc"};
    for (const unsigned long long megabytes : {100ULL, 500ULL, 1000ULL, 1200ULL, 2000ULL, 2290ULL, 2400ULL}) {
        for (const auto& threads : threadSettings) {
            fs::remove(profile());
            ProgramRun limited = run();
            limited.addressSpaceLimit = megabytes * 1000 * 1000;
            limited.environment["OMP_NUM_THREADS"] = threads;
            const std::string label = std::to_string(megabytes) + " MB, OMP_NUM_THREADS " + threads.value_or("unset");
            const ProgramResult result = runProgram(limited);
            ASSERT_TRUE(result.exited) << label << ": signal " << result.signal;
            if (megabytes >= 2400) {
                EXPECT_EQ(result.exitStatus, 0) << label << ": " << result.err;
                EXPECT_EQ(readFile(profile()), readFile(BVP_SOLVER_EXPECTED_PROFILE)) << label;
                continue;
            }
            EXPECT_EQ(result.exitStatus, 1) << label;
            EXPECT_EQ(result.out, announcement) << label;
            EXPECT_EQ(result.err,
                      "bvp_solver: could not get the memory for the solver: the dense 11999 x 11999 system and its "
                      "inverse need about 2.3 GB\n")
                << label;
            EXPECT_TRUE(fs::is_empty(folder())) << label << ": no profile file";
        }
    }
}

TEST_F(BvpSolverProgram, HelperThreadsLeaveNoRoomTakenBehindThem) {
    if (test_support::underAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space and cannot run under ulimit -v";
    }
    // Just over what one thread needs (about 2 258 000 KiB here): the
    // stacks of the helpers that fault in the band's pages are given back
    // before the inverse is allocated, so 15 threads need no more room than
    // one.  (When they were kept, 15 threads needed 2 275 000 KiB.)
    for (const char* threads : {"1", "15"}) {
        fs::remove(profile());
        ProgramRun limited = run();
        limited.addressSpaceLimit = 2272500ULL * 1024;
        limited.environment["OMP_NUM_THREADS"] = threads;
        const ProgramResult result = runProgram(limited);
        ASSERT_TRUE(result.exited) << threads << ": signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 0) << "OMP_NUM_THREADS " << threads << ": " << result.err;
        EXPECT_EQ(readFile(profile()), readFile(BVP_SOLVER_EXPECTED_PROFILE)) << threads;
    }
}

TEST_F(BvpSolverProgram, ReportsLostStandardOutputAfterWritingTheProfileWhole) {
    test_support::expectLostOutputReported(run(), "bvp_solver");
    EXPECT_EQ(readFile(profile()), readFile(BVP_SOLVER_EXPECTED_PROFILE));
}

TEST_F(BvpSolverProgram, AFileSizeLimitLeavesTheOlderProfileWhole) {
    // (ulimit -f 40; bvp_solver) over a complete profile, with SIGXFSZ at
    // its default (the run is refused before any byte is written) and
    // ignored (the write fails with EFBIG and is undone).
    const std::string older = "0 0\n1 1\n";
    for (const bool signalIgnored : {false, true}) {
        test_support::writeFile(profile(), older);
        ProgramRun limited = run();
        limited.fileSizeLimit = 40 * 1024;
        limited.fileSizeSignalIgnored = signalIgnored;
        const ProgramResult result = runProgram(limited);
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.out, announcement) << "no confirmation";
        EXPECT_EQ(result.err, failurePrefix + "cannot write the profile file \"" + profile() + "\": File too large\n");
        EXPECT_EQ(readFile(profile()), older);
        EXPECT_EQ(test_support::directoryEntries(folder()), std::vector<std::string>{"C200N20.JACOBI"})
            << "no temporary left";
    }
}

TEST_F(BvpSolverProgram, AProfileLinkedToStandardOutputArrivesBetweenTheConsoleLines) {
    fs::create_symlink("/dev/stdout", profile());
    const ProgramResult result = runProgram(run());
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const auto records = readFile(BVP_SOLVER_EXPECTED_PROFILE);
    ASSERT_TRUE(records);
    EXPECT_EQ(result.out, announcement + *records + "Saved: \"" + profile() + "\"\n");
    EXPECT_TRUE(fs::is_symlink(profile()));
}

TEST_F(BvpSolverProgram, AProfileLinkedToStandardOutputOnAFileFollowsWhatWasThere) {
    // bvp_solver >> out, with the profile a link to /dev/stdout.
    fs::create_symlink("/dev/stdout", profile());
    const std::string out = home.path() + "/out";
    test_support::writeFile(out, "earlier\n");
    ProgramRun appended = run();
    appended.standardOutput = test_support::StandardOutput::File;
    appended.outputFile = out;
    const ProgramResult result = runProgram(appended);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto records = readFile(BVP_SOLVER_EXPECTED_PROFILE);
    ASSERT_TRUE(records);
    EXPECT_EQ(readFile(out), "earlier\n" + announcement + *records + "Saved: \"" + profile() + "\"\n");
}

TEST_F(BvpSolverProgram, RunsUnderFlockOnItsOwnProfile) {
    // flock "$HOME/Data/test03/C200N20.JACOBI" bvp_solver, a common way to
    // serialise runs, over a profile written in place (it has a second link).
    test_support::writeFile(profile(), "0 0\n1 1\n");
    fs::create_hard_link(profile(), folder() + "/copy");
    ProgramRun wrapped = run();
    wrapped.program = "/usr/bin/flock";
    wrapped.arguments = {profile(), BVP_SOLVER_PROGRAM};
    const ProgramResult result = runProgram(wrapped);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, announcement + "Saved: \"" + profile() + "\"\n");
    EXPECT_EQ(readFile(folder() + "/copy"), readFile(BVP_SOLVER_EXPECTED_PROFILE)) << "both names, in place";
}

TEST_F(BvpSolverProgram, AnUnprivilegedUserUpdatesAProfileRootReplaced) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root to run as another user";
    }
    // The user's own home, profile and folder; root runs first.
    constexpr unsigned nobody = 65534;
    chmod(home.path().c_str(), 0755);
    for (const std::string& path : {home.path() + "/Data", folder()}) {
        ASSERT_EQ(chown(path.c_str(), nobody, nobody), 0);
    }
    test_support::writeFile(profile(), "0 0\n1 1\n");
    ASSERT_EQ(chown(profile().c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(profile().c_str(), 0664), 0);

    for (const bool asRoot : {true, false}) {
        ProgramRun as = run();
        if (!asRoot) {
            as.userId = nobody;
            as.groupId = nobody;
        }
        const ProgramResult result = runProgram(as);
        EXPECT_EQ(result.exitStatus, 0) << (asRoot ? "root: " : "the user: ") << result.err;
        EXPECT_EQ(readFile(profile()), readFile(BVP_SOLVER_EXPECTED_PROFILE));
        struct stat info {};
        ASSERT_EQ(stat(profile().c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, nobody) << "the owner stays";
        EXPECT_EQ(info.st_gid, nobody) << "the group stays";
        EXPECT_EQ(info.st_mode & 07777, 0664U) << "the mode stays";
    }
    EXPECT_EQ(test_support::directoryEntries(folder()), std::vector<std::string>{"C200N20.JACOBI"});
}

}  // namespace
