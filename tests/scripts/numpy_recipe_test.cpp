// The README's recipe for reading the results with numpy, run as a reader
// runs it: Debian's python3, a HOME that holds the profile and the decay
// table byte for byte as the programs write them.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using test_support::readFile;

TEST(ReadmeNumpyRecipe, LoadsTheProfileAndTheDecayTableWithItsClosingLine) {
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "numpy is not installed for /usr/bin/python3 (Debian package python3-numpy)";
    }
    const auto readme = readFile(README_FILE);
    ASSERT_TRUE(readme);
    const std::string opening = "\n```python\n";
    const auto start = readme->find(opening);
    ASSERT_NE(start, std::string::npos) << "the README has a python recipe";
    const auto end = readme->find("\n```\n", start + opening.size());
    ASSERT_NE(end, std::string::npos);
    const std::string recipe = readme->substr(start + opening.size(), end + 1 - start - opening.size());

    test_support::TemporaryDirectory home;
    const fs::path folder = fs::path(home.path()) / "Data/test03";
    fs::create_directories(folder);
    fs::copy_file(BVP_SOLVER_EXPECTED_PROFILE, folder / "C200N20.JACOBI");
    fs::copy_file(EULER_DECAY_EXPECTED_OUTPUT, folder / "euler_decay.txt");
    test_support::writeFile(home.path() + "/recipe.py", recipe);

    test_support::ProgramRun run;
    run.program = "/usr/bin/python3";
    run.arguments = {home.path() + "/recipe.py"};
    run.environment["HOME"] = home.path();
    const auto result = test_support::runProgram(run);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::istringstream printed(result.out);
    long records = 0;
    long steps = 0;
    double largestError = 0;
    ASSERT_TRUE(printed >> records >> steps >> largestError) << result.out;
    EXPECT_EQ(records, 12001);
    EXPECT_EQ(steps, 100) << "the table's 100 lines, ODE_END left out";
    // The largest error of 100 Euler steps (ode-convergence:
    // 1.8471e-03), within the table's rounding to six digits.
    EXPECT_LT(std::abs(largestError - 1.8471e-3), 1e-6) << result.out;
}

}  // namespace
