// Replacing a file while other processes act in its folder: one that may
// rename there takes the new file before it takes the name, and other runs
// replace the same file at once.  The driver runs as a process of its own,
// held where a case needs an instant (trace_calls, preloaded, stops it until
// the test has acted and lets it go on).
#include "tests/support/files.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::directoryEntries;
using test_support::readFile;
using test_support::TemporaryDirectory;
using test_support::writeFile;

const std::string oldText = "old contents\n";

// Starts replace_file_driver replacing `path` with `copies` times `text`,
// its standard error into the file `errors`; with trace_calls preloaded and
// each of `variables` set, where any is given.
pid_t startDriver(const std::string& path, const std::string& text, int copies, const std::string& errors,
                  const std::vector<const char*>& variables = {}) {
    const std::string count = std::to_string(copies);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || error < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(error, STDERR_FILENO) < 0) {
            _exit(126);
        }
        if (!variables.empty()) {
            setenv("LD_PRELOAD", TRACE_CALLS_LIBRARY, 1);
            setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        }
        for (const char* variable : variables) {
            setenv(variable, "1", 1);
        }
        execl(REPLACE_FILE_DRIVER_PROGRAM, REPLACE_FILE_DRIVER_PROGRAM, path.c_str(), text.c_str(), count.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

// The exit status of a child that ended by exit, else -1.
int exitStatusOf(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string repeated(const std::string& text, int copies) {
    std::string whole;
    for (int i = 0; i < copies; ++i) {
        whole += text;
    }
    return whole;
}

// Another process that may rename in the folder (the old file's owner in a
// shared sticky folder, a member of a group that may write it) takes the new
// file while it stands beside the old one under its temporary name: the run
// sees that before the rename, renames nothing, removes nothing that is not
// its own and fails, the old file untouched.  In the one instant that check
// leaves, between it and the rename, a file swapped in takes the name; the
// look at the name after the rename sees it, and the run fails too.
TEST(ReplaceFileRaces, ANewFileTakenBeforeItTakesTheNameFailsTheRun) {
    enum class Taking { movedAway, movedAwayAndReplaced, exchanged };
    const struct {
        const char* name;
        std::vector<const char*> variables;  // where the driver stops, and how it makes its new file
        Taking taking;
    } cases[] = {
        {"an unnamed new file, once linked in beside the old", {"CALL_STOP_AFTER_NAMING"}, Taking::movedAway},
        {"a named new file, once made", {"CALL_STOP_AFTER_NAMING", "CALL_NO_TMPFILE"}, Taking::movedAway},
        {"a file of the taker's left at the temporary name", {"CALL_STOP_AFTER_NAMING"}, Taking::movedAwayAndReplaced},
        {"a file of the taker's swapped in just before the rename", {"CALL_STOP_BEFORE_RENAME"}, Taking::exchanged},
    };
    const std::string text = "0123456789abcdef\n";
    for (const auto& tc : cases) {
        TemporaryDirectory dir;
        TemporaryDirectory logs;
        const std::string path = dir.path() + "/p";
        const std::string taken = dir.path() + "/taken";
        writeFile(path, oldText);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        const pid_t driver = startDriver(path, text, 100, logs.path() + "/errors", tc.variables);
        int status = 0;
        ASSERT_EQ(waitpid(driver, &status, WUNTRACED), driver);
        ASSERT_TRUE(WIFSTOPPED(status)) << tc.name << ": the driver never stopped";
        std::string temporary;
        for (const std::string& name : directoryEntries(dir.path())) {
            temporary = name.rfind("p.incomplete-", 0) == 0 ? dir.path() + "/" + name : temporary;
        }
        EXPECT_NE(temporary, "") << tc.name << ": a new file beside the old";
        if (tc.taking == Taking::exchanged) {
            writeFile(taken, "the taker's\n");
            EXPECT_EQ(renameat2(AT_FDCWD, taken.c_str(), AT_FDCWD, temporary.c_str(), RENAME_EXCHANGE), 0) << tc.name;
        } else {
            EXPECT_EQ(rename(temporary.c_str(), taken.c_str()), 0) << tc.name;
        }
        if (tc.taking == Taking::movedAwayAndReplaced) {
            writeFile(temporary, "the taker's\n");
        }
        kill(driver, SIGCONT);
        EXPECT_EQ(exitStatusOf(driver), 1) << tc.name;
        EXPECT_EQ(readFile(logs.path() + "/errors"),
                  "cannot replace the test file \"" + path +
                      "\": another process that may rename in its folder took its new file: " +
                      std::strerror(ECANCELED) + "\n")
            << tc.name;
        EXPECT_EQ(readFile(taken), repeated(text, 100)) << tc.name << ": the run's contents, where the taker put them";
        struct stat after {};
        EXPECT_EQ(stat(path.c_str(), &after), 0);
        if (tc.taking == Taking::exchanged) {
            EXPECT_EQ(readFile(path), "the taker's\n") << tc.name << ": what the taker swapped in took the name";
        } else {
            EXPECT_EQ(readFile(path), oldText) << tc.name;
            EXPECT_EQ(after.st_ino, before.st_ino) << tc.name << ": the old file itself";
        }
        std::vector<std::string> listing{"p", "taken"};
        if (tc.taking == Taking::movedAwayAndReplaced) {
            EXPECT_EQ(readFile(temporary), "the taker's\n") << tc.name << ": not removed";
            listing.push_back(fs::path(temporary).filename());
            std::sort(listing.begin(), listing.end());
        }
        EXPECT_EQ(directoryEntries(dir.path()), listing) << tc.name;
    }
}

// Eight runs replace one file at once, each with contents of its own, all
// holding their new files beside the old one before any goes on.  A run
// that succeeds had its contents whole at the name when it last looked; a
// run whose file was replaced under it starts over once at the name and,
// replaced again, fails, saying so.  So the name ends holding the contents
// of a run that succeeded, and no run writes the old file, which the first
// rename took the name from and which only a descriptor here still reaches.
TEST(ReplaceFileRaces, EightRunsAtOnceSucceedOnlyWithTheirContentsAtTheName) {
    TemporaryDirectory dir;
    TemporaryDirectory logs;
    const std::string path = dir.path() + "/p";
    for (int trial = 0; trial < 4; ++trial) {
        writeFile(path, oldText);
        const int old = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(old, 0);
        std::map<pid_t, std::string> contents;
        for (int i = 0; i < 8; ++i) {
            const std::string line = std::string(1023, static_cast<char>('a' + i)) + "\n";
            const pid_t writer =
                startDriver(path, line, 64, logs.path() + "/" + std::to_string(i), {"CALL_STOP_AFTER_NAMING"});
            contents[writer] = repeated(line, 64);
        }
        int status = 0;
        for (const auto& [writer, text] : contents) {
            ASSERT_EQ(waitpid(writer, &status, WUNTRACED), writer);
            ASSERT_TRUE(WIFSTOPPED(status)) << "each writer holds its new file beside the old";
        }
        for (const auto& [writer, text] : contents) {
            kill(writer, SIGCONT);
        }
        std::vector<std::string> succeeded;
        for (std::size_t ended = 0; ended < contents.size();) {
            const pid_t writer = waitpid(-1, &status, WUNTRACED);
            ASSERT_GT(writer, 0);
            if (WIFSTOPPED(status)) {
                kill(writer, SIGCONT);  // starting over
                continue;
            }
            ++ended;
            ASSERT_TRUE(WIFEXITED(status));
            if (WEXITSTATUS(status) == 0) {
                succeeded.push_back(contents[writer]);
            } else {
                EXPECT_EQ(WEXITSTATUS(status), 1);
            }
        }
        for (int i = 0; i < 8; ++i) {
            const std::string errors = readFile(logs.path() + "/" + std::to_string(i)).value_or("");
            EXPECT_TRUE(errors.empty() || errors == "cannot write the test file \"" + path +
                                                        "\": another process replaced the file during the run: " +
                                                        std::strerror(EAGAIN) + "\n")
                << "writer " << i << ": " << errors;
        }
        const auto holding = readFile(path);
        EXPECT_NE(std::find(succeeded.begin(), succeeded.end(), holding.value_or("")), succeeded.end())
            << "trial " << trial << ": the name holds, whole, the contents of a run that succeeded";
        char kept[64] = {};
        EXPECT_EQ(pread(old, kept, sizeof kept, 0), static_cast<ssize_t>(oldText.size()));
        EXPECT_EQ(kept, oldText) << "trial " << trial << ": the replaced file, which no name reaches, was not written";
        close(old);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"p"}) << "trial " << trial;
    }
}

// Two runs in place (the file has a second name): the first has written
// and flushed its longer contents when the second writes its shorter ones
// whole and cuts the file to them.  The first then cuts nothing: its cut
// would lengthen the file with bytes that nobody wrote, where > leaves the
// second run's contents.
TEST(ReplaceFileRaces, ARunInPlaceNeverLengthensAFileAnotherRunCutShorter) {
    TemporaryDirectory dir;
    TemporaryDirectory logs;
    const std::string path = dir.path() + "/p";
    writeFile(path, std::string(100, 'o'));
    fs::create_hard_link(path, dir.path() + "/q");
    const pid_t longer = startDriver(path, std::string(60, 'X'), 1, logs.path() + "/longer", {"CALL_STOP_AFTER_FSYNC"});
    int status = 0;
    ASSERT_EQ(waitpid(longer, &status, WUNTRACED), longer);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the longer run holds after its first flush";
    EXPECT_EQ(exitStatusOf(startDriver(path, std::string(20, 'Y'), 1, logs.path() + "/shorter")), 0);
    while (kill(longer, SIGCONT) == 0 && waitpid(longer, &status, WUNTRACED) == longer && WIFSTOPPED(status)) {}
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(logs.path() + "/longer").value_or("");
    EXPECT_EQ(readFile(path), std::string(20, 'Y'));
    EXPECT_EQ(readFile(dir.path() + "/q"), std::string(20, 'Y'));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"p", "q"}));
}

}  // namespace
