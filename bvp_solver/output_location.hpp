// Where bvp_solver writes its profile: $HOME/Data/test03/C200N20.JACOBI.
#pragma once

#include <filesystem>
#include <string>

namespace bvp {

inline constexpr const char* homeVariable = "HOME";
inline constexpr const char* outputSubdirectory = "Data/test03";
inline constexpr const char* profileFileName = "C200N20.JACOBI";

// The output directory under the given home directory, joined by the
// path-append rule: a "/" goes between only when home is not empty and does
// not already end in "/".  Nothing else of home is changed.
inline std::filesystem::path outputDirectory(const std::string& home) {
    std::filesystem::path directory(home);
    directory /= outputSubdirectory;
    return directory;
}

}  // namespace bvp
