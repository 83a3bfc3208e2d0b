// The builds of the Jacobi class into includer programs that
// tests/CMakeLists.txt makes (INCLUDER_BUILDS): for each, the probe of its
// bits and the program that solves and saves a given problem.
#pragma once

#include "tests/support/test_paths.hpp"

#include <ostream>
#include <string>
#include <vector>

namespace includer_builds {

struct Build {
    std::string name;  // project_flags (the first), o2_native, ...
    std::string probe;
    std::string program;
};

inline void PrintTo(const Build& build, std::ostream* out) { *out << build.name; }

inline std::vector<Build> all() {
    std::vector<Build> builds;
    const std::string list = INCLUDER_BUILDS;
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(',', at);
        end = end == std::string::npos ? list.size() : end;
        const std::string entry = list.substr(at, end - at);
        const std::size_t first = entry.find('|');
        const std::size_t second = entry.find('|', first + 1);
        builds.push_back(
            {entry.substr(0, first), entry.substr(first + 1, second - first - 1), entry.substr(second + 1)});
        at = end + 1;
    }
    return builds;
}

}  // namespace includer_builds
