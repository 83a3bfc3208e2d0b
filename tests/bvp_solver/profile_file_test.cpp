// The profile file that Jacobi::Save writes, byte for byte, its confirmation
// line, and what Save does when the file cannot be written.  (How the file
// is replaced is tested with the utility itself, tests/common.)
#include "bvp_solver/Jacobi.hpp"

#include "bvp_solver/problem.hpp"
#include "common/capture_stdout.hpp"
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using common::CaptureStdout;
using test_support::readFile;
using test_support::TemporaryDirectory;

std::string confirmation(const std::string& quotedPath) { return "Saved: " + quotedPath + "\n"; }

// A solver with y and h set directly, as Inv and Init would leave them, and
// what it prints after its announcement.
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
    // trailing zeros dropped; a minus sign before the negative ones.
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
    test_support::writeFile(path, std::string(10000, 'x') + "\nold records\n");
    p.solver.Save(path);
    p.solver.Save(path);
    EXPECT_EQ(readFile(path), "0 4\n1 5\n") << "nothing of the longer old file remains";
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

TEST(ProfileFile, AFileThatCannotBeWrittenIsReportedAndNotConfirmed) {
    TemporaryDirectory dir;
    const std::string missing = dir.path() + "/missing/C200N20.JACOBI";
    for (const std::string& path : {missing, std::string("/dev/full")}) {
        Profile p(1.0, {0.0, 1.0, 2.0});
        try {
            p.solver.Save(path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::system_error& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find("the profile file \"" + path + "\""), std::string::npos) << what;
            EXPECT_NE(what.find(std::strerror(error.code().value())), std::string::npos) << what;
        }
        EXPECT_EQ(p.saved(), "") << "no confirmation for " << path;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/missing")) << "no directory is created";
}

TEST(ProfileFile, EveryRecordOfTheProgramsRunIsWhatTheStreamWrites) {
    // The program's problem, solved; the file against the records written
    // the old way, by the stream in its default state.
    TemporaryDirectory dir;
    CaptureStdout capture;
    Jacobi solver;
    solver.c = bvp::problem.c;
    solver.resize(bvp::problem.intervals);
    solver.Init();
    solver.Inv();
    const std::string path = dir.path() + "/C200N20.JACOBI";
    solver.Save(path);
    std::ostringstream streamed;
    for (int i = 0; static_cast<Eigen::Index>(i) < solver.y.size(); ++i) {
        streamed << static_cast<double>(i) * solver.h << " " << solver.y(i) << '\n';
    }
    EXPECT_EQ(readFile(path), streamed.str());
}

}  // namespace
