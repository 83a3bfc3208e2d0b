/*
 * Looks for the formatting and mounting tools at fixed paths and builds the image by running both
 * through runProgram. Callers ask ext4ImageUnavailable first, since mountExt4Image uses the paths
 * without checking that they were found.
 */
#include "ext4_image.hpp"

#include "files.hpp"
#include "run_program.hpp"

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace test_support {

namespace {

std::string firstProgram(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

const std::string& mkfs() {
    static const std::string found = firstProgram({"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"});
    return found;
}

const std::string& mountProgram() {
    static const std::string found = firstProgram({"/usr/bin/mount", "/bin/mount"});
    return found;
}

}  // namespace

std::string ext4ImageUnavailable() {
    if (!canSwitchUsers()) {
        return "needs root, to mount a file system image";
    }
    return mkfs().empty() || mountProgram().empty() ? "no mkfs.ext4 or mount (Debian's e2fsprogs and mount)" : "";
}

bool mountExt4Image(const std::string& image, const std::string& at, const std::string& options) {
    writeFile(image, "");
    // Grows the empty file to 16 << 20 = 16777216 bytes, because mkfs takes the size of the file
    // system from the file.
    std::filesystem::resize_file(image, 16 << 20);
    ProgramRun format;
    format.program = mkfs();
    format.arguments = {"-q", "-F", image};
    ProgramRun mount;
    mount.program = mountProgram();
    // With options "grpid" this passes "loop,grpid"; with none, just "loop".
    mount.arguments = {"-o", options.empty() ? "loop" : "loop," + options, image, at};
    // The && keeps mount from running on an image that failed to format.
    return runProgram(format).exitStatus == 0 && runProgram(mount).exitStatus == 0;
}

}  // namespace test_support
