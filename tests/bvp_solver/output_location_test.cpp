// Where bvp_solver puts its profile, for the shapes HOME can take.
#include "output_location.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OutputLocation, AppendsTheDataDirectoryWithOneSeparator) {
    const struct {
        const char* home;
        const char* directory;
    } cases[] = {
        {"/home/user", "/home/user/Data/test03"},
        {"/home/user/", "/home/user/Data/test03"},  // no doubled separator
        {"/", "/Data/test03"},
        {"", "Data/test03"},  // relative to the working directory
        {"/home//user", "/home//user/Data/test03"},  // kept as it stands
        {"relative/dir", "relative/dir/Data/test03"},
    };
    for (const auto& tc : cases) {
        EXPECT_EQ(bvp::outputDirectory(tc.home).native(), tc.directory) << "HOME = \"" << tc.home << "\"";
    }
}

TEST(OutputLocation, JoinsTheProfileFileName) {
    const std::filesystem::path fileName(bvp::profileFileName);
    EXPECT_EQ((bvp::outputDirectory("/home/user") / fileName).native(), "/home/user/Data/test03/C200N20.JACOBI");
    EXPECT_EQ((bvp::outputDirectory("") / fileName).native(), "Data/test03/C200N20.JACOBI");
}

}  // namespace
