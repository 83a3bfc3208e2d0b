// Replacing a file on a real ext4 file system, which keeps inode flags
// (chattr's +a, +A, +d, +S) that the test machine's own temporary folder
// may not: an image of the test's own, loop-mounted in a mount namespace of
// the test's own, so that the mount goes with the child that made it.
#include "tests/support/ext4_image.hpp"
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::directoryEntries;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::writeFile;

constexpr int kept = FS_NOATIME_FL | FS_NODUMP_FL | FS_SYNC_FL;  // chattr +A +d +S

// The inode flags of the file or folder at path, with `add` set first; -1
// when they cannot be read or set.
int inodeFlags(const std::string& path, int add = 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = -1;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && add != 0) {
        flags |= add;
        if (ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
            flags = -1;
        }
    }
    if (fd >= 0) {
        close(fd);
    }
    return flags;
}

ino_t inodeOf(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// With `unnamed` false, as on a file system without O_TMPFILE.
bool replaced(const std::string& path, bool unnamed = true) {
    ProgramRun run;
    run.program = REPLACE_FILE_DRIVER_PROGRAM;
    run.arguments = {path, "new\n"};
    if (!unnamed) {
        run.environment["LD_PRELOAD"] = TRACE_CALLS_LIBRARY;
        run.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        run.environment["CALL_NO_TMPFILE"] = "1";
    }
    const auto result = runProgram(run);
    return result.exitStatus == 0 && result.err.empty() && readFile(path) == "new\n";
}

// An append-only folder lets names be added, never replaced or removed: an
// existing file is written in place, a new one made by the open, as > makes
// it, even where no unnamed file could be made (a named one would stay).  A file with inode
// flags that a new file does not get is written in place, and keeps them.
TEST(ReplaceFileOnExt4, AnAppendOnlyFolderAndInodeFlagsAreWrittenInPlace) {
    if (const std::string unavailable = test_support::ext4ImageUnavailable(); !unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    test_support::TemporaryDirectory dir;
    const std::string image = dir.path() + "/ext4.img";
    const std::string root = dir.path() + "/mounted";
    fs::create_directory(root);

    const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
        if (!test_support::mountExt4Image(image, root)) {
            return 20;
        }
        const std::string appendOnly = root + "/append-only";
        const std::string flagged = root + "/flagged";
        fs::create_directory(appendOnly);
        fs::create_directory(flagged);
        writeFile(appendOnly + "/p", "old\n");
        writeFile(flagged + "/p", "old\n");
        if (inodeFlags(appendOnly, FS_APPEND_FL) < 0 || inodeFlags(flagged + "/p", kept) < 0) {
            return 21;
        }
        // An existing file: in place, the same inode, nothing left beside it.
        const ino_t before = inodeOf(appendOnly + "/p");
        if (!replaced(appendOnly + "/p") || inodeOf(appendOnly + "/p") != before ||
            directoryEntries(appendOnly) != std::vector<std::string>{"p"}) {
            return 22;
        }
        // A new file: made under its name, nothing beside it.
        if (!replaced(appendOnly + "/new") || !replaced(appendOnly + "/named", false) ||
            directoryEntries(appendOnly) != std::vector<std::string>{"named", "new", "p"}) {
            return 23;
        }
        // The flagged file, in place.
        const ino_t old = inodeOf(flagged + "/p");
        if (!replaced(flagged + "/p") || inodeOf(flagged + "/p") != old ||
            directoryEntries(flagged) != std::vector<std::string>{"p"}) {
            return 24;
        }
        return (inodeFlags(flagged + "/p") & kept) == kept ? 0 : 25;
    });
    if (status == test_support::childSetupRefused || status == 20) {
        GTEST_SKIP() << "cannot format and loop-mount an image here, even as root";
    }
    EXPECT_EQ(status, 0) << "21: flags could not be set, 22: an existing file in the append-only folder was not "
                            "written in place or left something behind, 23: a new file there was not made, "
                            "24: the flagged file was not written in place, 25: its flags were not kept";
}

}  // namespace
