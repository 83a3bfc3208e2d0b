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
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <atomic>
#include <chrono>
#include <functional>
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

TEST_F(ReplaceFileCases, CarriesTheOldFilesExtendedAttributesOver) {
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

// A shared folder as /tmp is one: sticky, owned by root, writable by all.
// What another user put there is refused as a stock Debian kernel refuses
// it, whatever this machine's own settings, for root as for a user.
TEST_F(ReplaceFileCases, RefusesWhatAnotherUserPutInASharedFolder) {
    if (!test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to make another user's files and run as a user";
    }
    for (const std::optional<unsigned> runner : {std::optional<unsigned>(), std::optional<unsigned>(user)}) {
        const unsigned runnerId = runner ? *runner : 0;
        const std::string label = runner ? "as a user: " : "as root: ";
        const std::string base = at(runner ? "user" : "root");
        const std::string shared = base + "/shared";
        const std::string home = base + "/home";  // the runner's own files
        fs::create_directories(shared);
        fs::create_directory(home);
        own(shared, 0, 0, 01777);
        own(home, runnerId, runnerId, 0755);
        writeFile(home + "/private", oldText);
        own(home + "/private", runnerId, runnerId, 0600);
        const std::string path = shared + "/p";

        const struct {
            const char* name;
            std::function<void()> plant;  // makes `path`, owned by the other user
            const char* obstacle;
        } cases[] = {
            {"a link to the runner's own file", [&] { fs::create_symlink(home + "/private", path); },
             "a link in a shared folder that another user owns"},
            {"a dangling link into the runner's folder", [&] { fs::create_symlink(home + "/made", path); },
             "a link in a shared folder that another user owns"},
            {"a regular file", [&] { writeFile(path, oldText); }, "a file in a shared folder that another user owns"},
            {"a pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); },
             "a pipe in a shared folder that another user owns"},
        };
        for (const auto& tc : cases) {
            fs::remove(path);
            tc.plant();
            own(path, other, other, 0666);
            // A reader on the pipe, so that a wrong open cannot hang the test
            // and anything written shows.
            const int reader =
                fs::is_fifo(fs::symlink_status(path)) ? open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
            const ProgramResult result = replace(path, text, runner);
            EXPECT_EQ(result.exitStatus, 1) << label << tc.name;
            EXPECT_EQ(result.out, "before\n") << label << tc.name;
            EXPECT_EQ(result.err,
                      "cannot open the test file \"" + path + "\": " + tc.obstacle + ": Permission denied\n")
                << label << tc.name;
            if (reader >= 0) {
                char byte = 0;
                EXPECT_LE(read(reader, &byte, 1), 0) << label << tc.name << ": nothing written";
                close(reader);
            }
            EXPECT_EQ(readFile(home + "/private"), oldText) << label << tc.name;
            EXPECT_EQ(directoryEntries(home), std::vector<std::string>{"private"}) << label << tc.name;
            EXPECT_EQ(directoryEntries(shared), std::vector<std::string>{"p"}) << label << tc.name;
            EXPECT_EQ(statusOf(path).st_uid, other) << label << tc.name << ": still the other user's";
        }
        if (fs::is_regular_file(fs::symlink_status(path))) {
            EXPECT_EQ(readFile(path), oldText) << label;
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

// Two replacements in place of one file take turns: while one holds the
// file (here the test itself, as a run whose write would fail and be put
// back), the other waits and writes only after it.  Without the lock the
// waiting run's finished contents would be overwritten by what the first
// puts back.
TEST_F(ReplaceFileCases, TwoReplacementsInPlaceTakeTurns) {
    const std::string path = at("p");
    writeFile(path, oldText);
    fs::create_hard_link(path, at("q"));  // in place
    const int held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    const std::string trace = at("trace");
    const ProgramRun run = tracedRun(path, trace);
    ProgramResult second;
    std::atomic<bool> finished{false};
    std::thread waiting([&] {
        second = runProgram(run);
        finished = true;
    });
    // Until it has tried the lock (or, wrongly, finished without it).
    bool tried = false;
    for (int i = 0; i < 3000 && !tried && !finished; ++i) {
        tried = readFile(trace).value_or("").find("flock") != std::string::npos;
        if (!tried) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_TRUE(tried) << "the second replacement never asked for the lock";
    EXPECT_EQ(readFile(path), oldText) << "nothing written while the file is held";
    close(held);  // the first is done: the file as it was
    waiting.join();
    expectReplaced(second, "the second replacement");
    EXPECT_EQ(readFile(path), text);
    EXPECT_EQ(readFile(at("q")), text);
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
    ProgramRun run;
    run.program = REPLACE_FILE_DRIVER_PROGRAM;
    run.arguments = {at("link"), "0123456789abcdef\n", "1000"};
    run.standardOutput = test_support::StandardOutput::File;
    run.outputFile = out;
    run.fileSizeLimit = 4096;
    run.fileSizeSignalIgnored = false;
    const ProgramResult result = runProgram(run);
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, "cannot write the test file \"" + at("link") + "\": File too large\n");
    EXPECT_EQ(readFile(out), "earlier\nbefore\n") << "none of the contents";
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
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {folder + "/p", "0123456789abcdef\n", "1000"};
        run.fileSizeLimit = 4096;
        run.fileSizeSignalIgnored = false;
        const ProgramResult result = runProgram(run);
        ASSERT_TRUE(result.exited) << "signal " << result.signal;
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, "cannot write the test file \"" + folder + "/p\": File too large\n");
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
        ProgramRun run;
        run.program = REPLACE_FILE_DRIVER_PROGRAM;
        run.arguments = {folder + "/p", "0123456789abcdef\n", "1000"};
        run.fileSizeLimit = 4096;
        const ProgramResult result = runProgram(run);
        EXPECT_EQ(result.exitStatus, 1) << tc.name;
        EXPECT_EQ(result.err, "cannot write the test file \"" + folder + "/p\": File too large\n") << tc.name;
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
        std::string filler(4096, 'f');
        for (int i = 0; i < 64; ++i) {
            try {
                writeFile(folder + "/filler" + std::to_string(i), filler);
            } catch (const std::exception&) {
                break;  // full
            }
        }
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

TEST_F(ReplaceFileCases, FlushesTheFileBeforeTheRenameAndTheFolderAfterIt) {
    for (const bool existed : {false, true}) {
        const std::string folder = at(existed ? "existing" : "new");
        fs::create_directory(folder);
        if (existed) {
            writeFile(folder + "/p", oldText);
        }
        const std::vector<std::string> calls = tracedCalls(folder + "/p", at(existed ? "existing.trace" : "new.trace"));
        const std::string incomplete = "p.incomplete-";
        ASSERT_EQ(calls.size(), 3U) << testing::PrintToString(calls);
        EXPECT_EQ(calls[0].rfind("fsync " + folder + "/" + incomplete, 0), 0U) << calls[0];
        EXPECT_EQ(calls[1].rfind("rename " + incomplete, 0), 0U) << calls[1];
        EXPECT_EQ(calls[1].substr(calls[1].size() - 2), " p") << calls[1];
        EXPECT_EQ(calls[2], "fsync " + folder) << "the folder, after the rename";
        EXPECT_EQ(readFile(folder + "/p"), text);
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

TEST_F(ReplaceFileCases, LocksAndFlushesAnOverwriteInPlaceBeforeAndAfterCuttingIt) {
    const std::string path = at("p");
    writeFile(path, std::string(1000, 'o'));
    fs::create_hard_link(path, at("q"));
    const std::vector<std::string> calls = tracedCalls(path, at("trace"));
    EXPECT_EQ(calls,
              (std::vector<std::string>{"flock " + path + " " + std::to_string(LOCK_EX | LOCK_NB), "fsync " + path,
                                        "ftruncate " + path + " " + std::to_string(text.size()), "fsync " + path}))
        << "locked before anything is written";
    EXPECT_EQ(readFile(at("q")), text);
}

}  // namespace
