// Replacing a file as a user would meet it: run by replace_file_driver as
// root or as unprivileged ids, each case checking the exit status, the
// file's new contents, what the old file carried (owner, group, mode,
// links, inode, attributes, mount) and what the folder holds afterwards.
//
// CI runs as root; the cases that need other users switch to the ids 65534
// and 65533 in the child (neither needs an entry in /etc/passwd) and are
// skipped when the tests are not run as root.
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::directoryEntries;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::TemporaryDirectory;
using test_support::writeFile;

constexpr unsigned user = 65534;   // the one who runs
constexpr unsigned other = 65533;  // another user
const std::string text = "0 0\n0.5 0.25\n1 1\n";
const std::string oldText = "old profile\n";

struct stat statusOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

void own(const std::string& path, unsigned uid, unsigned gid, mode_t mode) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    if (!fs::is_symlink(path)) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }
}

// What a case expects the old file to have kept.
struct Carried {
    unsigned uid;
    unsigned gid;
    mode_t mode;
    nlink_t links;
    bool sameInode;  // overwritten in place rather than renamed over
};

struct Case {
    const char* name;
    std::optional<unsigned> runAs;
    // Makes the files under `folder` and returns the path to replace, the
    // file that should end up with the contents, and the folder to list.
    std::function<std::vector<std::string>(const std::string& folder)> prepare;
    Carried carried;
    std::vector<std::string> listing;  // of the listed folder afterwards
};

// The driver replacing `path` with the test's text, with trace_calls
// preloaded (recording to `trace`, when given).
ProgramRun tracedRun(const std::string& path, const std::string& trace) {
    ProgramRun run;
    run.program = REPLACE_FILE_DRIVER_PROGRAM;
    run.arguments = {path, text};
    run.environment["LD_PRELOAD"] = TRACE_CALLS_LIBRARY;
    if (!trace.empty()) {
        run.environment["CALL_TRACE_FILE"] = trace;
    }
    run.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    return run;
}

// Fills a small file system with 4 KiB files until it refuses another.
void fillUp(const std::string& folder) {
    for (int i = 0; i < 64; ++i) {
        try {
            writeFile(folder + "/filler" + std::to_string(i), std::string(4096, 'f'));
        } catch (const std::exception&) {
            return;  // full
        }
    }
}

// A folder for a case, that the unprivileged ids may pass through.
class ReplaceFileCases : public ::testing::Test {
protected:
    ReplaceFileCases() { chmod(dir.path().c_str(), 0755); }

    std::string at(const std::string& name) const { return dir.path() + "/" + name; }

    // The driver replacing `path` with `contents`, as `uid` when set.
    static ProgramResult replace(const std::string& path, const std::string& contents,
                                 std::optional<unsigned> uid = std::nullopt) {
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {path, contents};
        if (uid) {
            run.userId = *uid;
            run.groupId = *uid;
        }
        return runProgram(run);
    }

    // The driver writing 1000 records of 17 bytes to `path` under
    // `ulimit -f 4` (4096 bytes), with SIGXFSZ ignored or at its default.
    static ProgramRun pastTheFileSizeLimit(const std::string& path, bool signalIgnored) {
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {path, "0123456789abcdef\n", "1000"};
        run.fileSizeLimit = 4096;
        run.fileSizeSignalIgnored = signalIgnored;
        return run;
    }

    static std::string tooLarge(const std::string& path) {
        return "cannot write the test file \"" + path + "\": File too large\n";
    }

    void expectCases(const std::vector<Case>& cases);

    static void expectReplaced(const ProgramResult& result, const std::string& label) {
        ASSERT_TRUE(result.exited) << label << ": signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 0) << label << ": " << result.err;
        EXPECT_EQ(result.err, "") << label;
        EXPECT_EQ(result.out, "before\nafter\n") << label;
    }

    TemporaryDirectory dir;
};

// Runs each case in a folder of its own and checks what it promises.
void ReplaceFileCases::expectCases(const std::vector<Case>& cases) {
    for (const Case& tc : cases) {
        const std::vector<std::string> paths = tc.prepare(at(std::to_string(&tc - cases.data())));
        const std::string& target = paths[0];
        const std::string& file = paths[1];
        const struct stat before = statusOf(file);
        expectReplaced(replace(target, text, tc.runAs), tc.name);
        EXPECT_EQ(readFile(file), text) << tc.name;
        EXPECT_EQ(readFile(target), text) << tc.name;
        const struct stat after = statusOf(file);
        EXPECT_EQ(after.st_uid, tc.carried.uid) << tc.name;
        EXPECT_EQ(after.st_gid, tc.carried.gid) << tc.name;
        EXPECT_EQ(after.st_mode & 07777, tc.carried.mode) << tc.name;
        EXPECT_EQ(after.st_nlink, tc.carried.links) << tc.name;
        if (tc.carried.sameInode) {
            EXPECT_EQ(after.st_ino, before.st_ino) << tc.name << ": overwritten in place";
        }
        EXPECT_EQ(directoryEntries(paths[2]), tc.listing) << tc.name;
    }
}

TEST_F(ReplaceFileCases, KeepWhatTheOldFileCarriedAndLeaveNothingBehind) {
    const std::string longName(250, 'n');
    expectCases({
        {"a file with a second hard link",
         std::nullopt,
         [](const std::string& folder) {
             fs::create_directory(folder);
             writeFile(folder + "/p", oldText);
             chmod((folder + "/p").c_str(), 0640);
             fs::create_hard_link(folder + "/p", folder + "/q");
             return std::vector<std::string>{folder + "/p", folder + "/q", folder};
         },
         {geteuid(), getegid(), 0640, 2, true},
         {"p", "q"}},
        {"a link to a file with a 250-byte name",
         std::nullopt,
         [&longName](const std::string& folder) {
             fs::create_directory(folder);
             writeFile(folder + "/" + longName, oldText);
             chmod((folder + "/" + longName).c_str(), 0600);
             fs::create_symlink(longName, folder + "/p");
             return std::vector<std::string>{folder + "/p", folder + "/" + longName, folder};
         },
         {geteuid(), getegid(), 0600, 1, false},
         {longName, "p"}},
        {"a path of about 4080 bytes",
         std::nullopt,
         [](const std::string& folder) {
             // Folders of 200 bytes, and one shorter, to a path of 4080
             // bytes with "/p": under the kernel's 4096, over what could be
             // joined to a temporary name as text.
             constexpr std::size_t wanted = 4080;
             std::string deep = folder;
             while (deep.size() + 201 + 2 <= wanted) {
                 deep += "/" + std::string(200, 'd');
             }
             deep += "/" + std::string(wanted - 2 - deep.size() - 1, 'e');
             fs::create_directories(deep);
             writeFile(deep + "/p", oldText);
             chmod((deep + "/p").c_str(), 0644);
             return std::vector<std::string>{deep + "/p", deep + "/p", deep};
         },
         {geteuid(), getegid(), 0644, 1, false},
         {"p"}},
    });
}

TEST_F(ReplaceFileCases, KeepWhatAnotherUsersFileCarried) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to make other users' files and run as another user";
    }
    // A folder holding the old file "p", each owned and with the mode given.
    const auto folderWith = [](unsigned folderOwner, mode_t folderMode, unsigned fileOwner, mode_t fileMode) {
        return [=](const std::string& folder) {
            fs::create_directory(folder);
            writeFile(folder + "/p", oldText);
            own(folder + "/p", fileOwner, fileOwner, fileMode);
            own(folder, folderOwner, folderOwner, folderMode);
            return std::vector<std::string>{folder + "/p", folder + "/p", folder};
        };
    };
    expectCases({
        {"a writable file in a folder that may not be written",
         user,
         folderWith(user, 0555, user, 0644),
         {user, user, 0644, 1, true},
         {"p"}},
        {"the folder owner's mode-666 file in a shared sticky folder",
         user,
         folderWith(other, 01777, other, 0666),
         {other, other, 0666, 1, true},
         {"p"}},
        {"root replacing a user's file",
         std::nullopt,
         folderWith(user, 0755, user, 0664),
         {user, user, 0664, 1, false},
         {"p"}},
    });
}

TEST_F(ReplaceFileCases, TheUserCanStillUpdateAFileThatRootReplaced) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to make a user's file and run as that user";
    }
    const std::string folder = at("home");
    fs::create_directory(folder);
    own(folder, user, user, 0755);
    writeFile(folder + "/p", oldText);
    own(folder + "/p", user, user, 0664);
    expectReplaced(replace(folder + "/p", text), "root");
    expectReplaced(replace(folder + "/p", "second\n", user), "the user after root");
    EXPECT_EQ(readFile(folder + "/p"), "second\n");
    EXPECT_EQ(statusOf(folder + "/p").st_uid, user);
    EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"p"});
}

// The attributes this process can see are given to the new file, or it is
// written in place: either way it keeps them.
TEST_F(ReplaceFileCases, AFileWithExtendedAttributesKeepsThem) {
    const std::string path = at("p");
    writeFile(path, oldText);
    if (setxattr(path.c_str(), "user.origin", "bvp", 3, 0) != 0) {
        GTEST_SKIP() << "no user attributes on this file system";
    }
    expectReplaced(replace(path, text), "with an attribute");
    char value[16] = {};
    EXPECT_EQ(getxattr(path.c_str(), "user.origin", value, sizeof value), 3);
    EXPECT_STREQ(value, "bvp");
    EXPECT_EQ(readFile(path), text);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"p"});
}

TEST_F(ReplaceFileCases, NamesWhatStandsInTheWay) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root to run as another user";
    }
    const struct {
        const char* name;
        mode_t folderMode;
        std::optional<mode_t> fileMode;  // none: no file yet
        const char* message;             // after "cannot ", before the path
        const char* obstacle;
    } cases[] = {
        {"a read-only file", 0755, 0444, "write the test file", "the file may not be written"},
        {"a read-only file in a read-only folder", 0555, 0444, "write the test file",
         "neither the file nor its folder may be written"},
        {"a new file in a read-only folder", 0555, std::nullopt, "create the test file",
         "its folder may not be written"},
    };
    for (const auto& tc : cases) {
        const std::string folder = at(tc.name);
        fs::create_directory(folder);
        const std::string path = folder + "/p";
        if (tc.fileMode) {
            writeFile(path, oldText);
            own(path, user, user, *tc.fileMode);
        }
        own(folder, user, user, tc.folderMode);
        const ProgramResult result = replace(path, text, user);
        EXPECT_EQ(result.exitStatus, 1) << tc.name;
        EXPECT_EQ(result.out, "before\n") << tc.name;
        EXPECT_EQ(result.err,
                  std::string("cannot ") + tc.message + " \"" + path + "\": " + tc.obstacle + ": Permission denied\n")
            << tc.name;
        EXPECT_EQ(readFile(path), tc.fileMode ? std::optional<std::string>(oldText) : std::nullopt) << tc.name;
        EXPECT_EQ(directoryEntries(folder), tc.fileMode ? std::vector<std::string>{"p"} : std::vector<std::string>{})
            << tc.name;
    }
}

// A shared folder as /tmp is one: sticky, owned by root, writable by all,
// with another user's link, file or pipe at the name.  What the run reaches
// there is what the shell's `cat REF > path` reaches, as the same user in
// a copy of the same folders, whatever protections this machine's kernel
// applies (fs.protected_symlinks, _regular, _fifos): both write the same
// file, or both are refused, the program with the kernel's reason.
TEST_F(ReplaceFileCases, ReachesWhatTheShellReachesInASharedFolder) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to make another user's files and run as a user";
    }
    const struct {
        const char* name;
        std::function<void(const std::string& path, const std::string& home)> plant;
    } cases[] = {
        {"a link to the runner's own file",
         [](auto& path, auto& home) { fs::create_symlink(home + "/private", path); }},
        {"a dangling link into the runner's folder",
         [](auto& path, auto& home) { fs::create_symlink(home + "/made", path); }},
        {"a regular file", [](auto& path, auto&) { writeFile(path, oldText); }},
        {"a pipe", [](auto& path, auto&) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
    };
    const std::string reference = at("reference");
    writeFile(reference, text);
    chmod(reference.c_str(), 0644);
    for (const std::optional<unsigned> runner : {std::optional<unsigned>(), std::optional<unsigned>(user)}) {
        for (const auto& tc : cases) {
            const std::string label = std::string(runner ? "as a user, " : "as root, ") + tc.name;
            // What a world holds afterwards: whether the write succeeded,
            // what reached a reader of the pipe, and every file's contents.
            std::vector<std::string> outcomes;
            for (const bool byShell : {true, false}) {
                const std::string base =
                    at(std::to_string(outcomes.size()) + (runner ? "u" : "r") + std::to_string(&tc - cases));
                const std::string shared = base + "/shared";
                const std::string home = base + "/home";
                fs::create_directories(shared);
                fs::create_directory(home);
                own(shared, 0, 0, 01777);
                own(home, runner.value_or(0), runner.value_or(0), 0755);
                writeFile(home + "/private", oldText);
                own(home + "/private", runner.value_or(0), runner.value_or(0), 0600);
                const std::string path = shared + "/p";
                tc.plant(path, home);
                own(path, other, other, 0666);
                const int reader =
                    fs::is_fifo(fs::symlink_status(path)) ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
                ProgramResult result;
                if (byShell) {
                    ProgramRun shell;
                    shell.program = "/bin/sh";
                    shell.arguments = {"-c", "cat \"$1\" > \"$2\"", "sh", reference, path};
                    shell.userId = runner;
                    shell.groupId = runner;
                    result = runProgram(shell);
                } else {
                    result = replace(path, text, runner);
                    if (result.exitStatus != 0) {
                        EXPECT_EQ(result.err, "cannot open the test file \"" + path + "\": Permission denied\n")
                            << label;
                    }
                }
                std::string outcome = result.exitStatus == 0 ? "written" : "refused";
                if (reader >= 0) {
                    char arrived[4096] = {};
                    outcome += ", the pipe got \"" +
                               std::string(arrived, static_cast<std::size_t>(
                                                        std::max<ssize_t>(read(reader, arrived, sizeof arrived), 0))) +
                               "\"";
                    close(reader);
                }
                for (const std::string& file : {home + "/private", home + "/made", path}) {
                    outcome += ", " + fs::path(file).filename().string() + ": " +
                               (fs::is_fifo(fs::symlink_status(file)) ? "a pipe" : readFile(file).value_or("none"));
                }
                outcomes.push_back(outcome);
            }
            EXPECT_EQ(outcomes[1], outcomes[0]) << label << ": the program against the shell";
        }
    }
}

TEST_F(ReplaceFileCases, FollowsTheUsersOwnLinkAndTheFolderOwnersInASharedFolder) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to make another user's files and run as a user";
    }
    // The shared folder belongs to `other`; the runner is `user`.
    const std::string shared = at("shared");
    const std::string home = at("home");
    fs::create_directory(shared);
    fs::create_directory(home);
    own(shared, other, other, 01777);
    own(home, user, user, 0755);
    for (const unsigned linkOwner : {user, other}) {
        const std::string target = home + "/p" + std::to_string(linkOwner);
        const std::string link = shared + "/link" + std::to_string(linkOwner);
        writeFile(target, oldText);
        own(target, user, user, 0644);
        fs::create_symlink(target, link);
        own(link, linkOwner, linkOwner, 0);
        expectReplaced(replace(link, text, user), "a link of " + std::to_string(linkOwner));
        EXPECT_EQ(readFile(target), text) << linkOwner;
        EXPECT_TRUE(fs::is_symlink(link)) << linkOwner;
    }
}

// The old file takes more room than is free, so no new file can be filled
// beside it: the shell's `>` still writes it, and so does the replacement,
// in place.
TEST_F(ReplaceFileCases, AnOldFileLargerThanTheFreeSpaceIsOverwrittenInPlace) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to mount a small file system";
    }
    const std::string folder = at("small");
    fs::create_directory(folder);
    const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 20;
        }
        writeFile(folder + "/p", std::string(40000, 'o'));
        const ino_t inode = statusOf(folder + "/p").st_ino;
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {folder + "/p", "0123456789abcdef\n", "1800"};  // 30600 bytes
        const ProgramResult result = runProgram(run);
        if (result.exitStatus != 0) {
            return 21;
        }
        std::string expected;
        for (int i = 0; i < 1800; ++i) {
            expected += "0123456789abcdef\n";
        }
        if (readFile(folder + "/p") != expected || statusOf(folder + "/p").st_ino != inode) {
            return 22;
        }
        return directoryEntries(folder) == std::vector<std::string>{"p"} ? 0 : 23;
    });
    if (status == test_support::childSetupRefused || status == 20) {
        GTEST_SKIP() << "cannot mount a small file system here, even as root";
    }
    EXPECT_EQ(status, 0) << "21: refused, 22: not the new contents in the same file, 23: something left behind";
}

TEST_F(ReplaceFileCases, ALinkToStandardOutputWritesThroughIt) {
    // The shell's `> /dev/stdout`: the contents arrive on the pipe between
    // the two lines the driver writes itself.
    for (const std::string& target : {std::string("/dev/stdout"), std::string("/proc/self/fd/1")}) {
        const std::string link = at("to-stdout");
        fs::remove(link);
        fs::create_symlink(target, link);
        const ProgramResult result = replace(link, text);
        EXPECT_EQ(result.exitStatus, 0) << target << ": " << result.err;
        EXPECT_EQ(result.out, "before\n" + text + "after\n") << target;
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"to-stdout"}) << target;
    }
}

TEST_F(ReplaceFileCases, ALinkToStandardOutputOnAFileWritesAtItsPosition) {
    // `driver link text >> out`: written through standard output's own
    // descriptor, the contents come between the driver's two lines, after
    // what the file held; reopening the path would start again at offset 0.
    // The descriptor is recognised by the file it is open on, whatever
    // /proc path led there.
    for (const std::string target : {"/dev/stdout", "/proc/self/fd/1", "/proc/thread-self/fd/1"}) {
        const std::string out = at("out");
        writeFile(out, "earlier\n");
        fs::remove(at("link"));
        fs::create_symlink(target, at("link"));
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {at("link"), text};
        run.standardOutput = test_support::StandardOutput::File;
        run.outputFile = out;
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 0) << target << ": " << result.err;
        EXPECT_EQ(readFile(out), "earlier\nbefore\n" + text + "after\n") << target;
    }
}

TEST_F(ReplaceFileCases, AFileSizeLimitOnStandardOutputIsMetBeforeAnythingIsWritten) {
    // (ulimit -f 4; driver /dev/stdout ... >> out): what the records would
    // add to standard output's file passes the limit, so they are refused
    // rather than the process ended by SIGXFSZ part-way.
    const std::string out = at("out");
    writeFile(out, "earlier\n");
    fs::create_symlink("/dev/stdout", at("link"));
    ProgramRun run = pastTheFileSizeLimit(at("link"), false);
    run.standardOutput = test_support::StandardOutput::File;
    run.outputFile = out;
    const ProgramResult result = runProgram(run);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, tooLarge(at("link")));
    EXPECT_EQ(readFile(out), "earlier\nbefore\n") << "none of the contents";
}

TEST_F(ReplaceFileCases, AFileSizeLimitDoesNotBindAPipeOrADevice) {
    // (ulimit -f 4; driver link ... | cat): the limit is on regular files
    // only, so `> link` writes all of it to the pipe or the device, and so
    // does the replacement.
    for (const std::string target : {"/dev/stdout", "/dev/null"}) {
        fs::remove(at("link"));
        fs::create_symlink(target, at("link"));
        const ProgramResult result = runProgram(pastTheFileSizeLimit(at("link"), false));
        ASSERT_TRUE(result.exited) << target << ": signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 0) << target << ": " << result.err;
        std::string expected = "before\n";
        for (int i = 0; target == "/dev/stdout" && i < 1000; ++i) {
            expected += "0123456789abcdef\n";
        }
        EXPECT_EQ(result.out, expected + "after\n") << target;
    }
}

TEST_F(ReplaceFileCases, ALinkToStandardInputWritesTheFileItReads) {
    // `> /dev/stdin` with standard input on a file: the shell opens that
    // file again for writing; so does the replacement.
    for (const std::string target : {"/dev/stdin", "/proc/self/fd/0"}) {
        const std::string in = at("in");
        writeFile(in, oldText);
        fs::remove(at("link"));
        fs::create_symlink(target, at("link"));
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {at("link"), text};
        run.inputFile = in;
        expectReplaced(runProgram(run), target);
        EXPECT_EQ(readFile(in), text) << target;
        EXPECT_TRUE(fs::is_symlink(at("link"))) << target;
    }
}

TEST_F(ReplaceFileCases, AFileSizeLimitIsMetBeforeAnythingIsWritten) {
    // Under `ulimit -f` with SIGXFSZ at its default a write past the limit
    // would end the process half-way: contents over the limit are refused
    // first, by either route.
    for (const bool secondLink : {false, true}) {
        const std::string folder = at(secondLink ? "linked" : "single");
        fs::create_directory(folder);
        writeFile(folder + "/p", oldText);
        if (secondLink) {
            fs::create_hard_link(folder + "/p", folder + "/q");
        }
        const ProgramResult result = runProgram(pastTheFileSizeLimit(folder + "/p", false));
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, tooLarge(folder + "/p"));
        EXPECT_EQ(readFile(folder + "/p"), oldText);
        EXPECT_EQ(directoryEntries(folder).size(), secondLink ? 2U : 1U) << "no new file left";
    }
}

TEST_F(ReplaceFileCases, AnOverwriteInPlaceCutShortPutsTheOldContentsBack) {
    // A second link sends the file down the in-place route; the limit stops
    // the write part-way, after 4096 bytes of the new contents.
    const struct {
        const char* name;
        std::string old;
    } cases[] = {
        {"a short old file", "short\n"},
        {"an old file past the limit", std::string(9000, 'o') + "\n"},
    };
    for (const auto& tc : cases) {
        const std::string folder = at(tc.name);
        fs::create_directory(folder);
        writeFile(folder + "/p", tc.old);
        fs::create_hard_link(folder + "/p", folder + "/q");
        const ProgramResult result = runProgram(pastTheFileSizeLimit(folder + "/p", true));
        EXPECT_EQ(result.exitStatus, 1) << tc.name;
        EXPECT_EQ(result.err, tooLarge(folder + "/p")) << tc.name;
        EXPECT_EQ(readFile(folder + "/q"), tc.old) << tc.name << ": byte for byte";
        EXPECT_EQ(statusOf(folder + "/p").st_nlink, 2U) << tc.name;
        EXPECT_EQ(directoryEntries(folder), (std::vector<std::string>{"p", "q"})) << tc.name;
    }
}

TEST_F(ReplaceFileCases, AFullFileSystemPartWayPutsTheOldContentsBack) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to mount a small file system";
    }
    // A 64 KiB tmpfs, nearly full, in a mount namespace of the test's own.
    const std::string folder = at("small");
    fs::create_directory(folder);
    const std::string old = std::string(5000, 'o') + "\n";
    const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
        if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 20;
        }
        writeFile(folder + "/p", old);
        fs::create_hard_link(folder + "/p", folder + "/q");
        fillUp(folder);
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {folder + "/p", "0123456789abcdef\n", "4000"};
        const ProgramResult result = runProgram(run);
        if (result.exitStatus != 1 || result.err.find("No space left on device") == std::string::npos) {
            return 21;
        }
        return readFile(folder + "/q") == old && statusOf(folder + "/p").st_nlink == 2 ? 0 : 22;
    });
    if (status == test_support::childSetupRefused || status == 20) {
        GTEST_SKIP() << "cannot mount a small file system here, even as root";
    }
    EXPECT_EQ(status, 0) << "21: not refused for want of space, 22: the old contents are not back";
}

TEST_F(ReplaceFileCases, ABindMountedFileIsOverwrittenAndStaysMounted) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to bind-mount a file";
    }
    const std::string source = at("source");
    const std::string path = at("p");
    writeFile(source, oldText);
    writeFile(path, "under the mount\n");
    const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
        if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            return 20;
        }
        const ProgramResult result = replace(path, text);
        if (result.exitStatus != 0) {
            return 21;
        }
        const bool stillMounted = umount(path.c_str()) == 0;
        return readFile(source) == text && stillMounted && readFile(path) == "under the mount\n" ? 0 : 22;
    });
    if (status == test_support::childSetupRefused || status == 20) {
        GTEST_SKIP() << "cannot bind-mount here, even as root";
    }
    EXPECT_EQ(status, 0) << "21: the replacement failed, 22: not written through the mount";
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"p", "source"}));
}

// The calls that make a replacement durable, in the order they were made,
// as trace_calls records them.
std::vector<std::string> tracedCalls(const std::string& path, const std::string& trace) {
    const ProgramResult result = runProgram(tracedRun(path, trace));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto lines = readFile(trace);
    return lines ? test_support::splitLines(*lines) : std::vector<std::string>{};
}

// The new file is flushed before it takes the name, and the folder after:
// a new name is linked in, an old one renamed over.
TEST_F(ReplaceFileCases, FlushesTheFileBeforeItTakesTheNameAndTheFolderAfter) {
    for (const bool existed : {false, true}) {
        const std::string folder = at(existed ? "existing" : "new");
        fs::create_directory(folder);
        if (existed) {
            writeFile(folder + "/p", oldText);
        }
        const std::vector<std::string> calls = tracedCalls(folder + "/p", at(existed ? "existing.trace" : "new.trace"));
        ASSERT_GE(calls.size(), 3U) << testing::PrintToString(calls);
        const std::string& named = calls[calls.size() - 2];
        EXPECT_EQ(calls.front().rfind("fsync " + folder + "/", 0), 0U) << calls.front() << ": the new file first";
        EXPECT_NE(calls.front(), "fsync " + folder);
        EXPECT_TRUE(named.rfind(existed ? "rename " : "link ", 0) == 0 && named.substr(named.size() - 2) == " p")
            << named << ": then it takes the name";
        EXPECT_EQ(calls.back(), "fsync " + folder) << "the folder, last";
        EXPECT_EQ(readFile(folder + "/p"), text);
        EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"p"});
    }
}

TEST_F(ReplaceFileCases, AFolderThatCannotBeFlushedAfterTheRenameIsReportedWithTheNewContentsInPlace) {
    for (const bool existed : {false, true}) {
        const std::string path = at(existed ? "existing" : "new");
        if (existed) {
            writeFile(path, oldText);
        }
        ProgramRun run = tracedRun(path, "");
        run.environment["CALL_FAIL_FOLDER_FSYNC"] = "1";
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 1) << path;
        EXPECT_EQ(result.out, "before\n") << path;
        EXPECT_EQ(result.err,
                  "cannot flush the folder of the test file \"" + path +
                      "\": the new contents are in place, but may not survive a crash: Input/output error\n");
        EXPECT_EQ(readFile(path), text) << path;
    }
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"existing", "new"})) << "nothing left beside";
}

TEST_F(ReplaceFileCases, FlushesAnOverwriteInPlaceBeforeAndAfterCuttingIt) {
    const std::string path = at("p");
    writeFile(path, std::string(1000, 'o'));
    fs::create_hard_link(path, at("q"));
    const std::vector<std::string> calls = tracedCalls(path, at("trace"));
    EXPECT_EQ(calls, (std::vector<std::string>{"fsync " + path, "ftruncate " + path + " " + std::to_string(text.size()),
                                               "fsync " + path}))
        << "no lock taken";
    EXPECT_EQ(readFile(at("q")), text);
}

// A reader's shared lock on the file (flock -s), and `flock FILE command`
// around the run, are other tools' locks: a run in place neither waits for
// them nor fails.
TEST_F(ReplaceFileCases, OtherToolsLocksOnTheFileDoNotHoldARunBack) {
    const std::string path = at("p");
    writeFile(path, oldText);
    fs::create_hard_link(path, at("q"));  // in place
    const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(reader, LOCK_SH), 0);
    expectReplaced(replace(path, text), "under a reader's flock -s");
    close(reader);
    EXPECT_EQ(readFile(at("q")), text);

    ProgramRun wrapped;
    wrapped.program = "/usr/bin/flock";
    wrapped.arguments = {path, REPLACE_FILE_DRIVER_PROGRAM, path, "wrapped\n"};
    expectReplaced(runProgram(wrapped), "flock FILE driver");
    EXPECT_EQ(readFile(at("q")), "wrapped\n");
}

// (ulimit -f 4; driver p ...) with p a dangling link: refused before the
// open, so not even the link's target is created.
TEST_F(ReplaceFileCases, AFileSizeLimitThroughADanglingLinkCreatesNothing) {
    for (const bool signalIgnored : {false, true}) {
        const std::string folder = at(signalIgnored ? "ignored" : "default");
        fs::create_directory(folder);
        fs::create_symlink("made", folder + "/p");
        const ProgramResult result = runProgram(pastTheFileSizeLimit(folder + "/p", signalIgnored));
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, tooLarge(folder + "/p"));
        EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"p"}) << "no file at the link's target";
    }
}

// A dangling link in a full folder, naming a file in a folder with room:
// `cat file > link` writes it, and so does the replacement.
TEST_F(ReplaceFileCases, ADanglingLinkInAFullFolderWritesWhereItPoints) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to mount a small file system";
    }
    const std::string full = at("full");
    const std::string roomy = at("roomy");
    fs::create_directory(full);
    fs::create_directory(roomy);
    const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
        if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return 20;
        }
        fillUp(full);
        fs::create_symlink(roomy + "/p", full + "/p");
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {full + "/p", "0123456789abcdef\n", "1000"};
        const ProgramResult result = runProgram(run);
        if (result.exitStatus != 0) {
            return 21;
        }
        return fs::file_size(roomy + "/p") == 17000 && fs::is_symlink(full + "/p") ? 0 : 22;
    });
    if (status == test_support::childSetupRefused || status == 20) {
        GTEST_SKIP() << "cannot mount a small file system here, even as root";
    }
    EXPECT_EQ(status, 0) << "21: refused, 22: not written where the link points";
}

// A regular file that cannot seek (/proc/self/comm, the process's own
// name, as the shell's `echo renamed > /proc/self/comm` writes it).
TEST_F(ReplaceFileCases, AFileThatCannotSeekIsWrittenAsTheShellWritesIt) {
    fs::create_symlink("/proc/self/comm", at("name"));
    ProgramRun shell;
    shell.program = "/bin/sh";
    shell.arguments = {"-c", "echo renamed > \"$1\"", "sh", at("name")};
    ASSERT_EQ(runProgram(shell).exitStatus, 0) << "the shell writes it";
    expectReplaced(replace(at("name"), "renamed\n"), "/proc/self/comm");
}

// After a failure the message names the state the file is in: no state, the
// old contents (with their old times), also when the new file's flush fails,
// which stops the run before the old one is touched; "the new contents are in place" when
// only a flush failed after they were whole; "may now be damaged" only when
// new bytes went in and the old could not be put back.  Faults as on a full
// or failing disk, from the preloaded library (a copy that any user may load).
TEST_F(ReplaceFileCases, TheMessageAfterAFailureNamesTheStateTheFileIsIn) {
    const std::string preload = at("trace_calls.so");
    fs::copy_file(TRACE_CALLS_LIBRARY, preload);
    chmod(preload.c_str(), 0755);
    const unsigned owner = test_support::canSwitchUsers() ? user : geteuid();
    const std::string longer(3000, 'o');
    std::string contents;
    for (int i = 0; i < 100; ++i) {
        contents += "0123456789abcdef\n";  // 1700 bytes, as the driver makes them
    }
    const struct {
        const char* name;
        bool secondLink;  // in place rather than by rename
        const std::string& old;
        mode_t mode;
        std::pair<const char*, const char*> fault;
        std::string message;                 // after `cannot `, before `: ` and the reason
        std::optional<std::string> holding;  // afterwards; none: not known
    } cases[] = {
        {"in place, a full disk part-way",
         true,
         oldText,
         0644,
         {"CALL_FAIL_WRITE_PAST", "1000"},
         "write the test file P: No space left on device",
         oldText},
        {"by rename, a full disk, then in place",
         false,
         oldText,
         0644,
         {"CALL_FAIL_WRITE_PAST", "1000"},
         "write the test file P: No space left on device",
         oldText},
        {"by rename, the flush of the new file",
         false,
         oldText,
         0644,
         {"CALL_FAIL_FSYNC", "1"},
         "flush the test file P: Input/output error",
         oldText},
        {"in place, the flush before the cut",
         true,
         longer,
         0644,
         {"CALL_FAIL_FSYNC", "1"},
         "flush the test file P: Input/output error",
         longer},
        {"in place, the flush after the cut",
         true,
         longer,
         0644,
         {"CALL_FAIL_FSYNC", "2"},
         "flush the test file P: the new contents are in place, but may not survive a crash: Input/output error",
         contents},
        {"a file that cannot be read, part-way",
         true,
         oldText,
         0200,
         {"CALL_FAIL_WRITE_PAST", "1000"},
         "write the test file P: it could not be read beforehand, so it may now be damaged: No space left on device",
         std::nullopt},
        {"a file that cannot be read, before any byte",
         true,
         oldText,
         0200,
         {"CALL_FAIL_WRITE_PAST", "0"},
         "write the test file P: No space left on device",
         oldText},
    };
    constexpr time_t longAgo = 1000000000;
    for (const auto& tc : cases) {
        const std::string folder = at(tc.name);
        const std::string path = folder + "/p";
        fs::create_directory(folder);
        writeFile(path, tc.old);
        if (tc.secondLink) {
            fs::create_hard_link(path, folder + "/q");
        }
        const struct timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        if (test_support::canSwitchUsers()) {
            own(path, owner, owner, tc.mode);
            own(folder, owner, owner, 0755);
        }
        chmod(path.c_str(), tc.mode);
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {path, "0123456789abcdef\n", "100"};
        run.environment["LD_PRELOAD"] = preload;
        run.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        run.environment[tc.fault.first] = tc.fault.second;
        if (test_support::canSwitchUsers()) {
            run.userId = owner;
            run.groupId = owner;
        }
        const ProgramResult result = runProgram(run);
        chmod(path.c_str(), 0644);
        std::string message = tc.message;
        message.replace(message.find('P'), 1, "\"" + path + "\"");
        EXPECT_EQ(result.exitStatus, 1) << tc.name;
        EXPECT_EQ(result.err, "cannot " + message + "\n") << tc.name;
        if (tc.holding) {
            EXPECT_EQ(readFile(path), *tc.holding) << tc.name;
        }
        if (tc.holding == tc.old) {
            EXPECT_EQ(statusOf(path).st_mtim.tv_sec, longAgo) << tc.name << ": the old times too";
        }
        const std::vector<std::string> listing =
            tc.secondLink ? std::vector<std::string>{"p", "q"} : std::vector<std::string>{"p"};
        EXPECT_EQ(directoryEntries(folder), listing) << tc.name;
    }
}

// A new file that cannot be filled for a failing disk (not for want of
// room) stops the run: the old file is not written at all, nothing is beside.
TEST_F(ReplaceFileCases, ANewFileTheDiskFailsToTakeLeavesTheOldFileUntouched) {
    const std::string path = at("p");
    writeFile(path, oldText);
    const struct stat before = statusOf(path);
    ProgramRun run;
    run.program = REPLACE_FILE_DRIVER_PROGRAM;
    run.arguments = {path, "0123456789abcdef\n", "100"};
    run.environment["LD_PRELOAD"] = TRACE_CALLS_LIBRARY;
    run.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    run.environment["CALL_FAIL_WRITE_PAST"] = "1000:EIO";
    const ProgramResult result = runProgram(run);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "cannot write the test file \"" + path + "\": Input/output error\n");
    const struct stat after = statusOf(path);
    EXPECT_EQ(readFile(path), oldText);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec) << "the old file was written";
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec) << "the old file was written";
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"p"});
}

// The new file's temporary name cannot be foreseen: the name one run used,
// taken by someone beforehand, is not the next run's.
TEST_F(ReplaceFileCases, ANameARunUsedDoesNotStandInTheNextRunsWay) {
    const std::string path = at("p");
    writeFile(path, oldText);
    const auto temporaryOf = [&](const std::string& trace) {
        for (const std::string& call : tracedCalls(path, at(trace))) {
            if (call.rfind("rename ", 0) == 0) {
                return call.substr(7, call.find(' ', 7) - 7);
            }
        }
        return std::string();
    };
    const std::string first = temporaryOf("first.trace");
    ASSERT_NE(first, "") << "the first run renamed a new file over the old";
    writeFile(at(first), "taken\n");
    const std::string second = temporaryOf("second.trace");
    EXPECT_NE(second, "") << "the second run did too";
    EXPECT_NE(second, first);
    EXPECT_EQ(readFile(at(first)), "taken\n");
    EXPECT_EQ(readFile(path), text);
    std::vector<std::string> listing{first, "first.trace", "p", "second.trace"};
    std::sort(listing.begin(), listing.end());
    EXPECT_EQ(directoryEntries(dir.path()), listing) << "the taken name, and nothing new beside the file";
}

// Runs killed (SIGKILL) at random moments, over the plain file and over a
// new name: afterwards the file is the old one or the new one, whole (a new
// name: absent or whole), nothing beside it, and the next run succeeds.
// The one exception the header names, a kill in the instant between naming
// the new file and the rename, leaves that whole new file beside the old;
// it is counted and removed.
TEST_F(ReplaceFileCases, RunsKilledAtRandomMomentsLeaveThePlainFileWhole) {
    const std::string folder = at("killed");
    fs::create_directory(folder);
    const std::string path = folder + "/p";
    const std::string piece = "0123456789abcdef\n";
    const std::string copies = "200000";  // 3.4 MB
    std::string contents;
    for (int i = 0; i < 200000; ++i) {
        contents += piece;
    }
    const auto start = [&] {
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(REPLACE_FILE_DRIVER_PROGRAM, REPLACE_FILE_DRIVER_PROGRAM, path.c_str(), piece.c_str(), copies.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    };
    const auto timed = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(start(), &status, 0);
    ASSERT_EQ(status, 0);
    const auto whole = std::chrono::steady_clock::now() - timed;  // to spread the kills over a run

    std::mt19937 draw{std::random_device{}()};
    int leftInTheInstant = 0;
    for (int kill = 0; kill < 24; ++kill) {
        const bool newName = kill % 2 == 1;
        if (newName) {
            fs::remove(path);
        } else {
            writeFile(path, oldText);
        }
        const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
            whole * std::uniform_real_distribution<double>(0.0, 1.2)(draw));
        const pid_t child = start();
        std::this_thread::sleep_for(delay);
        ::kill(child, SIGKILL);
        waitpid(child, &status, 0);
        const std::string label = std::string(newName ? "a new name" : "the plain file") + ", killed after " +
                                  std::to_string(delay.count()) + " us";
        for (const std::string& name : directoryEntries(folder)) {
            if (name != "p" && !newName && name.rfind("p.incomplete-", 0) == 0 &&
                readFile(folder + "/" + name) == contents) {
                ++leftInTheInstant;
                fs::remove(folder + "/" + name);
            }
        }
        const auto now = readFile(path);
        EXPECT_TRUE(now == contents || now == (newName ? std::nullopt : std::optional<std::string>(oldText))) << label;
        EXPECT_EQ(directoryEntries(folder), now ? std::vector<std::string>{"p"} : std::vector<std::string>{}) << label;
    }
    std::cout << "killed in the instant between naming the new file and the rename: " << leftInTheInstant << " of 12\n";
    expectReplaced(replace(path, text), "the next run");
    EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"p"});
}

}  // namespace
