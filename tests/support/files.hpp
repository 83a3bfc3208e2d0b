// Files for tests: a temporary folder that cleans up after itself, and
// reading, writing, listing and splitting what is in it.
#pragma once

#include "test_paths.hpp"  // the paths of the programs and files a test is given

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes (read-only folders included).
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The whole content of a file, or std::nullopt when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

// Creates or truncates the file and writes exactly content; throws
// std::system_error when that fails.
void writeFile(const std::string& path, const std::string& content);

// The names in a directory, sorted.
std::vector<std::string> directoryEntries(const std::string& directory);

// The lines of a text, split at "\n"; a final "\n" ends the last line.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace test_support
