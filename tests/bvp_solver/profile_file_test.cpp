// The profile file that Jacobi::Save writes, byte for byte, and how Save
// reports a file that cannot be written.
#include "Jacobi.hpp"

#include "capture_stdout.hpp"
#include "run_program.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using reference::CaptureStdout;
using test_support::readFile;
using test_support::TemporaryDirectory;

std::string confirmation(const std::string& quotedPath) { return "Saved: " + quotedPath + "\n"; }

void writeFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

fs::perms permissionsOf(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }

// A solver with y and h set directly, as Inv and Init would leave them.
struct Profile {
    CaptureStdout capture;
    Jacobi solver;
    std::string announced = capture.text();

    Profile(double h, std::initializer_list<double> values) {
        solver.h = h;
        solver.y.resize(static_cast<Eigen::Index>(values.size()));
        Eigen::Index i = 0;
        for (const double v : values) {
            solver.y(i++) = v;
        }
    }
    std::string saved() const { return capture.text().substr(announced.size()); }
};

TEST(ProfileFile, HoldsOneRecordPerGridPointAsDistanceFromTheLeftEnd) {
    // y'' = 0 on [2, 3] from 0 to 1: the values are i/4, the first field is
    // i*h, not xStart + i*h.
    TemporaryDirectory dir;
    CaptureStdout capture;
    Jacobi solver;
    solver.c = 0.0;
    solver.xStart = 2.0;
    solver.xEnd = 3.0;
    solver.resize(4);
    solver.Init();
    solver.Inv();
    const std::string path = dir.path() + "/profile.txt";
    solver.Save(path);
    EXPECT_EQ(readFile(path), "0 0\n0.25 0.25\n0.5 0.5\n0.75 0.75\n1 1\n");
    EXPECT_EQ(capture.text(), "Jacobi solver initialized.\n" + confirmation("\"" + path + "\""));
}

TEST(ProfileFile, WritesNumbersInTheStreamsDefaultNotation) {
    // Six significant digits; exponent notation below 1e-4 and from 1e6 on;
    // trailing zeros dropped; a minus sign only for negative values.
    TemporaryDirectory dir;
    Profile p(1.0 / 12000, {0.0, -1.5e-7, 123456789.0, 0.0001, 2.5, -999999.5, 1.0});
    const std::string path = dir.path() + "/formats";
    p.solver.Save(path);
    EXPECT_EQ(readFile(path),
              "0 0\n"
              "8.33333e-05 -1.5e-07\n"
              "0.000166667 1.23457e+08\n"
              "0.00025 0.0001\n"
              "0.000333333 2.5\n"
              "0.000416667 -1e+06\n"
              "0.0005 1\n");
}

TEST(ProfileFile, ReplacesALongerExistingFileWhole) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/old";
    std::ofstream(path) << std::string(10000, 'x') << "\nold records\n";
    Profile p(0.5, {1.0, 2.0, 3.0});
    p.solver.Save(path);
    EXPECT_EQ(readFile(path), "0 1\n0.5 2\n1 3\n");
}

TEST(ProfileFile, EmptyProfileGivesAnEmptyFileAndTheConfirmation) {
    TemporaryDirectory dir;
    Profile p(0.0, {});
    const std::string path = dir.path() + "/empty";
    p.solver.Save(path);
    EXPECT_EQ(readFile(path), "");
    EXPECT_EQ(p.saved(), confirmation("\"" + path + "\""));
}

TEST(ProfileFile, SavingTwiceLeavesOneSetOfRecordsAndTwoConfirmations) {
    TemporaryDirectory dir;
    Profile p(1.0, {4.0, 5.0});
    const std::string path = dir.path() + "/twice";
    p.solver.Save(path);
    p.solver.Save(path);
    EXPECT_EQ(readFile(path), "0 4\n1 5\n");
    EXPECT_EQ(p.saved(), confirmation("\"" + path + "\"") + confirmation("\"" + path + "\""));
}

TEST(ProfileFile, QuotesAndBackslashesAreEscapedOnlyInTheConfirmation) {
    TemporaryDirectory dir;
    Profile p(1.0, {7.0});
    const std::string path = dir.path() + "/say \"hi\"\\there";
    p.solver.Save(path);
    EXPECT_EQ(readFile(path), "0 7\n") << "opened under the path unchanged";
    EXPECT_EQ(p.saved(), confirmation("\"" + dir.path() + "/say \\\"hi\\\"\\\\there\""));
}

TEST(ProfileFile, AFileThatCannotBeWrittenIsReportedWithItsPathAndReason) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/a-directory");
    const struct {
        std::string path;
        int reason;
    } cases[] = {
        {dir.path() + "/missing/C200N20.JACOBI", ENOENT},
        {dir.path() + "/a-directory", EISDIR},
        {"/dev/full", ENOSPC},
    };
    for (const auto& tc : cases) {
        Profile p(1.0, {0.0, 1.0, 2.0});
        try {
            p.solver.Save(tc.path);
            ADD_FAILURE() << "no error for " << tc.path;
        } catch (const std::exception& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("\"" + tc.path + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(std::strerror(tc.reason)), std::string::npos) << what;
        }
        EXPECT_EQ(p.saved(), "") << "no confirmation for " << tc.path;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/missing")) << "no directory is created";
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"a-directory"}) << "nothing left behind";
    EXPECT_TRUE(fs::is_empty(dir.path() + "/a-directory"));
}

TEST(ProfileFile, AFileWithoutWritePermissionIsReported) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "root may write any file";
    }
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/read-only";
    std::ofstream(path) << "keep\n";
    fs::permissions(path, fs::perms::owner_read);
    Profile p(1.0, {0.0});
    EXPECT_THROW(p.solver.Save(path), std::system_error);
    EXPECT_EQ(p.saved(), "");
}

TEST(ProfileFile, AWriteCutShortByAFileSizeLimitLeavesTheOlderProfileWhole) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/C200N20.JACOBI";
    const std::string older = "0 0\n0.5 0.25\n1 1\n";
    writeFile(path, older);
    std::vector<double> values(2000, 0.123456789);
    Profile p(1e-3, {});
    p.solver.y = Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));

    // In a child, at most 4096 bytes per file: the write fails with EFBIG.
    const int status = test_support::exitStatusUnderFileSizeLimit(4096, [&p, &path] {
        try {
            p.solver.Save(path);
            return 0;
        } catch (const std::system_error& error) {
            return error.code().value() == EFBIG ? 3 : 4;
        }
    });
    EXPECT_EQ(status, 3) << "Save reports EFBIG";
    EXPECT_EQ(readFile(path), older) << "the older profile survives byte for byte";
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"C200N20.JACOBI"}) << "no temporary left";
}

TEST(ProfileFile, ASymbolicLinkIsFollowedAndStays) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/store");
    writeFile(dir.path() + "/store/real", "old\n");
    const struct {
        const char* name;
        std::string target;
    } links[] = {
        {"absolute", dir.path() + "/store/real"},
        {"relative", "store/real"},
    };
    for (const auto& link : links) {
        const std::string path = dir.path() + "/" + link.name;
        fs::create_symlink(link.target, path);
        Profile p(1.0, {4.0, 5.0});
        p.solver.Save(path);
        EXPECT_TRUE(fs::is_symlink(path)) << link.name;
        EXPECT_EQ(fs::read_symlink(path), link.target) << link.name;
        EXPECT_EQ(readFile(dir.path() + "/store/real"), "0 4\n1 5\n") << link.name;
        EXPECT_EQ(p.saved(), confirmation("\"" + path + "\"")) << "the path as given";
        writeFile(dir.path() + "/store/real", "old\n");
    }
    EXPECT_EQ(test_support::directoryEntries(dir.path() + "/store"), std::vector<std::string>{"real"});
}

TEST(ProfileFile, ADanglingLinkCreatesTheFileItNames) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/link";
    fs::create_symlink("named", path);
    Profile p(1.0, {1.0});
    p.solver.Save(path);
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_EQ(readFile(dir.path() + "/named"), "0 1\n");
}

TEST(ProfileFile, ALinkToADeviceWritesTheDevice) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/full";
    fs::create_symlink("/dev/full", path);
    Profile p(1.0, {1.0, 2.0});
    try {
        p.solver.Save(path);
        ADD_FAILURE() << "writing /dev/full succeeded";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code().value(), ENOSPC) << error.what();
        EXPECT_NE(std::string(error.what()).find("\"" + path + "\""), std::string::npos) << error.what();
    }
    EXPECT_EQ(p.saved(), "");
    EXPECT_EQ(test_support::directoryEntries(dir.path()), std::vector<std::string>{"full"}) << "the link stays, nothing else appears";
    EXPECT_TRUE(fs::is_symlink(path));

    Profile quiet(1.0, {1.0});
    EXPECT_NO_THROW(quiet.solver.Save("/dev/null")) << "a device that takes the data";
}

TEST(ProfileFile, AReplacedFileKeepsItsPermissionsAndANewOneFollowsTheUmask) {
    TemporaryDirectory dir;
    const std::string kept = dir.path() + "/kept";
    writeFile(kept, "old\n");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const mode_t previous = umask(027);
    Profile p(1.0, {1.0});
    p.solver.Save(kept);
    const std::string fresh = dir.path() + "/fresh";
    p.solver.Save(fresh);
    umask(previous);
    EXPECT_EQ(readFile(kept), "0 1\n");
    EXPECT_EQ(permissionsOf(kept), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(permissionsOf(fresh), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "0666 less the umask 027";
}

}  // namespace
