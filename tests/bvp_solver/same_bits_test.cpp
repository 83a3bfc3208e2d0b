// The Jacobi class and the kernels give the same bits whatever flags the
// includer compiles and links with, whatever the thread count and whatever
// the processor path: every build of the probe prints what the reference
// build prints, the probe and its library compiled at -O0 without
// contraction, for the processor's baseline (which the build writes once
// to SAME_BITS_REFERENCE_OUTPUT, tests/CMakeLists.txt).
#include "tests/bvp_solver/includer_builds.hpp"
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using includer_builds::Build;

class SameBits : public testing::TestWithParam<Build> {};

TEST_P(SameBits, AsTheReferenceBuild) {
    const auto reference = test_support::readFile(SAME_BITS_REFERENCE_OUTPUT);
    ASSERT_TRUE(reference) << SAME_BITS_REFERENCE_OUTPUT << ", which the build writes, cannot be read";
    const std::string& expected = *reference;
    test_support::ProgramRun includer;
    includer.program = GetParam().probe;
    const auto result = test_support::runProgram(includer);
    ASSERT_TRUE(result.exited) << "the probe ended by signal " << result.signal;
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    ASSERT_EQ(result.out.substr(0, 5), "N=7 h");
    // Line by line, so that a difference names what differs.
    std::size_t at = 0;
    std::size_t expectedAt = 0;
    while (at < result.out.size() || expectedAt < expected.size()) {
        const std::size_t end = result.out.find('\n', at);
        const std::size_t expectedEnd = expected.find('\n', expectedAt);
        const std::string line = result.out.substr(at, end - at);
        const std::string expectedLine = expected.substr(expectedAt, expectedEnd - expectedAt);
        ASSERT_EQ(line, expectedLine) << "the bits differ";
        if (end == std::string::npos || expectedEnd == std::string::npos) {
            ASSERT_EQ(end, expectedEnd) << "one output is longer";
            break;
        }
        at = end + 1;
        expectedAt = expectedEnd + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Includers, SameBits, testing::ValuesIn(includer_builds::all()),
                         [](const testing::TestParamInfo<Build>& param) { return param.param.name; });

}  // namespace
