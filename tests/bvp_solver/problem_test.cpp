// bvp_solver's problem and where it puts its profile, for the shapes HOME
// can take.
#include "bvp_solver/problem.hpp"

#include "tools/reference/reference.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Problem, IsTheSpecifiedOne) {
    EXPECT_EQ(bvp::problem.c, reference::specified.c);
    EXPECT_EQ(bvp::problem.intervals, reference::specified.intervals);
    EXPECT_EQ(bvp::solveBytes(bvp::problem.intervals), 2ULL * 11999 * 11999 * 8) << "two 11999 x 11999 matrices";
}

TEST(Problem, OutputDirectoryAppendsTheDataDirectoryWithOneSeparator) {
    const struct {
        const char* home;
        const char* directory;
    } cases[] = {
        {"/home/user", "/home/user/Data/test03"},
        {"/home/user/", "/home/user/Data/test03"},  // no doubled separator
        {"/", "/Data/test03"},
        {"", "Data/test03"},                         // relative to the working directory
        {"/home//user", "/home//user/Data/test03"},  // kept as it stands
        {"relative/dir", "relative/dir/Data/test03"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(bvp::outputDirectory(tc.home).native(), tc.directory) << "HOME = \"" << tc.home << "\"";
    }
}

TEST(Problem, TheProfilePathJoinsTheFileName) {
    const std::filesystem::path fileName(bvp::profileFileName);
    EXPECT_EQ((bvp::outputDirectory("/home/user") / fileName).native(), "/home/user/Data/test03/C200N20.JACOBI");
    EXPECT_EQ((bvp::outputDirectory("") / fileName).native(), "Data/test03/C200N20.JACOBI");
}

}  // namespace
