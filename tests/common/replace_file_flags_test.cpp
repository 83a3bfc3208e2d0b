// Replacing a file on a real ext4 file system, which keeps inode flags
// (chattr's +a, +A, +d, +S) that the test machine's own temporary folder
// may not: an image of the test's own, loop-mounted in a mount namespace of
// the test's own, so that the mount goes with the child that made it.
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

bool replaced(const std::string& path) {
    ProgramRun run;
    run.program = REPLACE_FILE_DRIVER_PROGRAM;
    run.arguments = {path, "new\n"};
    const auto result = runProgram(run);
    return result.exitStatus == 0 && result.err.empty() && readFile(path) == "new\n";
}

std::string firstProgram(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// An append-only folder lets names be added, never replaced: an existing
// file is written in place, a new one linked in whole.  A file with inode
// flags is not plain: written in place, it keeps them.
TEST(ReplaceFileOnExt4, AnAppendOnlyFolderAndInodeFlagsAreWrittenInPlace) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to mount a file system image";
    }
    const std::string mkfs = firstProgram({"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"});
    const std::string mountProgram = firstProgram({"/usr/bin/mount", "/bin/mount"});
    if (mkfs.empty() || mountProgram.empty()) {
        GTEST_SKIP() << "no mkfs.ext4 or mount (Debian's e2fsprogs and mount)";
    }
    test_support::TemporaryDirectory dir;
    const std::string image = dir.path() + "/ext4.img";
    const std::string root = dir.path() + "/mounted";
    fs::create_directory(root);
    writeFile(image, "");
    fs::resize_file(image, 16 << 20);
    ProgramRun format;
    format.program = mkfs;
    format.arguments = {"-q", "-F", image};
    ASSERT_EQ(runProgram(format).exitStatus, 0) << "mkfs.ext4 on a file of the test's own";

    const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
        ProgramRun mount;
        mount.program = mountProgram;
        mount.arguments = {"-o", "loop", image, root};
        if (runProgram(mount).exitStatus != 0) {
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
        // A new file: linked in under its name, nothing beside it.
        if (!replaced(appendOnly + "/new") || directoryEntries(appendOnly) != std::vector<std::string>{"new", "p"}) {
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
        GTEST_SKIP() << "no loop device here, or mounting is refused even to root";
    }
    EXPECT_EQ(status, 0) << "21: flags could not be set, 22: an existing file in the append-only folder was not "
                            "written in place or left something behind, 23: a new file there was not made, "
                            "24: the flagged file was not written in place, 25: its flags were not kept";
}

}  // namespace
