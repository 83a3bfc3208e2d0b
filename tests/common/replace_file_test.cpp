// Replacing a file whole or not at all, called directly: what the file holds
// afterwards, what of the old file is kept, what the folder holds, and the
// error raised when the file cannot be written.
#include "common/replace_file.hpp"

#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::directoryEntries;
using test_support::readFile;
using test_support::TemporaryDirectory;
using test_support::writeFile;

// fs::status follows a symbolic link, so for a link this is the mode of the file it leads to. The
// mask keeps the permission bits and the set-id and sticky bits, so a stray one of those fails a
// comparison too.
fs::perms permissionsOf(const std::string& path) { return fs::status(path).permissions() & fs::perms::mask; }

// The error that replacing `path` raises, or std::nullopt.
std::optional<std::system_error> failureOf(const std::string& path, const std::string& contents) {
    // Only std::system_error becomes a return value. Any other exception passes through to the
    // caller, so a wrong exception type is not mistaken for a reported failure.
    try {
        common::replaceFile(path, contents, "the test file");
    } catch (const std::system_error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(ReplaceFile, CreatesOrReplacesTheFileWithExactlyTheContents) {
    TemporaryDirectory dir;
    // The sizes differ both ways on purpose. "longer before" puts 6 bytes where 10005 stood, so a
    // file overwritten without being cut would still show old bytes after "short\n"; "shorter
    // before" grows from 2 bytes to 100000.
    const struct {
        const char* name;
        std::string before;  // empty: no file before
        std::string contents;
    } cases[] = {
        {"new", "", "0 0\n1 1\n"},
        {"longer before", std::string(10000, 'x') + "\nold\n", "short\n"},
        {"shorter before", "a\n", std::string(100000, 'y')},
        {"emptied", "old\n", ""},
    };
    for (const auto& tc : cases) {
        const std::string path = dir.path() + "/" + tc.name;
        if (!tc.before.empty()) {
            writeFile(path, tc.before);
        }
        common::replaceFile(path, tc.contents, "the test file");
        EXPECT_EQ(readFile(path), tc.contents) << tc.name;
    }
    // The comparison depends on order: the names are listed sorted, not in the order the cases
    // create them. A temporary left by any of the four calls would appear as an extra entry.
    EXPECT_EQ(directoryEntries(dir.path()),
              (std::vector<std::string>{"emptied", "longer before", "new", "shorter before"}))
        << "nothing left beside the files";
}

TEST(ReplaceFile, ReportsWhatFailedWithThePathAndTheSystemsReason) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/a-directory");
    // Each row fails at a different point: a missing parent folder, a name held by a directory, a
    // device that refuses every write with ENOSPC, and an empty path. The step is the start of the
    // message expected for that point.
    const struct {
        std::string path;
        int reason;
        const char* step;
    } cases[] = {
        {dir.path() + "/missing/file", ENOENT, "cannot open the test file"},
        {dir.path() + "/a-directory", EISDIR, "cannot replace the test file"},
        {"/dev/full", ENOSPC, "cannot write the test file"},
        {"", ENOENT, "cannot open the test file"},  // as the shell's > "" says
    };
    for (const auto& tc : cases) {
        const auto error = failureOf(tc.path, "0 1\n");
        // This has to be an ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(error) << tc.path;
        EXPECT_EQ(error->code().value(), tc.reason) << error->what();
        // The whole message is compared, so the quotes and the colon are part of what is fixed.
        // For the empty path it reads: cannot open the test file "": No such file or directory.
        EXPECT_EQ(std::string(error->what()),
                  std::string(tc.step) + " \"" + tc.path + "\": " + std::strerror(tc.reason))
            << tc.path;
    }
    EXPECT_FALSE(fs::exists(dir.path() + "/missing")) << "no directory is created";
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"a-directory"}) << "nothing left behind";
    EXPECT_TRUE(fs::is_empty(dir.path() + "/a-directory"));
}

TEST(ReplaceFile, AWriteCutShortLeavesTheOlderFileWhole) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/file";
    const std::string older = "0 0\n0.5 0.25\n1 1\n";
    writeFile(path, older);
    // The outcome comes back as an exit status, so the two possible results are folded into
    // numbers: 3 when the error is EFBIG, 4 when there is no error or a different one. The && is
    // evaluated before the ?:, and it keeps an empty optional from being dereferenced. The 10000
    // bytes cannot fit under the limit of 4096, while the older file's 17 bytes can.
    const int status = test_support::exitStatusUnderFileSizeLimit(4096, [&path] {
        const auto error = failureOf(path, std::string(10000, 'z'));
        return error && error->code().value() == EFBIG ? 3 : 4;
    });
    EXPECT_EQ(status, 3) << "EFBIG reported";
    EXPECT_EQ(readFile(path), older) << "the older file survives byte for byte";
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"file"}) << "no temporary left";
}

TEST(ReplaceFile, FollowsASymbolicLinkAndKeepsIt) {
    TemporaryDirectory dir;
    fs::create_directory(dir.path() + "/store");
    const struct {
        const char* name;
        // A relative target is resolved from the folder that holds the link, not from the working
        // directory, so "store/real" names the same file as the absolute row.
        std::string target;
    } links[] = {
        {"absolute", dir.path() + "/store/real"},
        {"relative", "store/real"},
    };
    for (const auto& link : links) {
        // Written afresh for each link, because the previous round left "new\n" there and the
        // check below would then pass even if nothing had been written.
        writeFile(dir.path() + "/store/real", "old\n");
        const std::string path = dir.path() + "/" + link.name;
        fs::create_symlink(link.target, path);
        common::replaceFile(path, "new\n", "the test file");
        EXPECT_TRUE(fs::is_symlink(path)) << link.name;
        // The target text is compared as stored, so a relative link rewritten as an absolute one
        // would fail here although it leads to the same file.
        EXPECT_EQ(fs::read_symlink(path), link.target) << link.name;
        EXPECT_EQ(readFile(dir.path() + "/store/real"), "new\n") << link.name;
    }
    EXPECT_EQ(directoryEntries(dir.path() + "/store"), std::vector<std::string>{"real"});

    const std::string dangling = dir.path() + "/dangling";
    // "named" does not exist yet, so the link resolves to a free name in the same folder, and the
    // call has to create that file rather than put one in place of the link.
    fs::create_symlink("named", dangling);
    common::replaceFile(dangling, "made\n", "the test file");
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(readFile(dir.path() + "/named"), "made\n") << "a dangling link gets the file it names";
}

TEST(ReplaceFile, WritesADeviceDirectly) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/full";
    // The device is reached through a link in the temporary folder, so the listing below can show
    // both a replaced link and a temporary made beside it.
    fs::create_symlink("/dev/full", path);
    const auto error = failureOf(path, "1 2\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code().value(), ENOSPC) << error->what();
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"full"}) << "the link stays, nothing else appears";
    EXPECT_TRUE(fs::is_symlink(path));
    EXPECT_FALSE(failureOf("/dev/null", "taken\n")) << "a device that takes the data";
}

TEST(ReplaceFile, KeepsTheModeOfAReplacedFileAndGivesANewOneTheUmasksMode) {
    TemporaryDirectory dir;
    const std::string kept = dir.path() + "/kept";
    writeFile(kept, "old\n");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The umask belongs to the whole process, so it is put back before the checks and later tests
    // do not inherit it. For the new file, 027 takes group write and all access for others out of
    // 0666, which leaves 0640.
    const mode_t previous = umask(027);
    common::replaceFile(kept, "new\n", "the test file");
    const std::string fresh = dir.path() + "/fresh";
    common::replaceFile(fresh, "new\n", "the test file");
    umask(previous);
    EXPECT_EQ(permissionsOf(kept), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(permissionsOf(fresh), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << "0666 less the umask 027";
}

// The name changes between the open and the write, as another run's rename
// changes it: nothing reaches the file that was opened, which no longer
// stands there; the run starts over at the name and writes where it now
// leads, as `>` would.  When the name changes again, the run fails, with
// every file as the changes left it.
TEST(ReplaceFile, ANameChangedAfterTheOpenIsWrittenWhereItNowLeadsOnce) {
    // Static so that the hook's lambda, which captures nothing, can still reach it. Each case
    // below assigns it a new closure.
    static std::function<void()> swap;
    common::replaceFileBeforeWriting = [] { swap(); };
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/p";
    const std::string victim = dir.path() + "/victim";
    const struct {
        const char* name;
        int swaps;  // how many times the name changes
        // Runs just after the old file has been renamed away, so the name is free: create_symlink
        // would fail on an existing one. The second row renames victim itself, which is why victim
        // is absent from its listing.
        std::function<void()> swap;
        std::vector<std::string> listing;
        std::string reached;  // where the name leads afterwards, holding the new contents when the run succeeds
    } cases[] = {
        {"a link to another file", 1, [&] { fs::create_symlink(victim, path); }, {"moved0", "p", "victim"}, victim},
        {"another file", 1, [&] { fs::rename(victim, path); }, {"moved0", "p"}, path},
        {"another file each time", 2, [&] { writeFile(path, "victim\n"); }, {"moved0", "moved1", "p", "victim"}, path},
    };
    for (const auto& tc : cases) {
        writeFile(path, "old\n");
        writeFile(victim, "victim\n");
        int swapped = 0;
        swap = [&] {
            // The hook runs again when the call starts over, and this count makes the extra run do
            // nothing. With one swap the second pass finds a steady name and succeeds. With two,
            // "old\n" ends in moved0, the first replacement in moved1, and the second stays at p.
            if (swapped < tc.swaps) {
                fs::rename(path, dir.path() + "/moved" + std::to_string(swapped++));
                tc.swap();
            }
        };
        const auto error = failureOf(path, "new\n");
        EXPECT_EQ(swapped, tc.swaps) << tc.name;
        EXPECT_EQ(readFile(dir.path() + "/moved0"), "old\n") << tc.name << ": the file that was opened is untouched";
        EXPECT_EQ(readFile(tc.reached), tc.swaps == 1 ? "new\n" : "victim\n") << tc.name;
        if (tc.swaps == 2) {
            ASSERT_TRUE(error) << tc.name;
            EXPECT_EQ(error->code().value(), EAGAIN);
            EXPECT_EQ(std::string(error->what()),
                      "cannot write the test file \"" + path +
                          "\": another process replaced the file during the run: " + std::strerror(EAGAIN));
            EXPECT_EQ(readFile(dir.path() + "/moved1"), "victim\n") << tc.name;
        } else {
            // The streamed text is evaluated only when the expectation fails, that is when an
            // error is present, so error->what() never touches an empty optional.
            EXPECT_FALSE(error) << tc.name << ": " << error->what();
        }
        EXPECT_EQ(directoryEntries(dir.path()), tc.listing) << tc.name << ": nothing left beside them";
        // Every case needs an empty folder, for its exact listing and because writing to a
        // leftover link p would go through to victim. fs::remove deletes a link itself, not the
        // file it leads to.
        for (const std::string& name : directoryEntries(dir.path())) {
            fs::remove(dir.path() + "/" + name);
        }
    }
    // The closure left in swap refers to locals of the finished loop, so a later call to
    // replaceFile in this process must not reach it through the hook.
    common::replaceFileBeforeWriting = nullptr;
}

// A change made to the file while a run writes its new contents (a chmod
// that takes readers' access away, a second name) is not undone: the file
// changed since it was looked at, so it is written in place, as > writes.
TEST(ReplaceFile, AChangeToTheFileWhileItIsWrittenIsKept) {
    static std::function<void()> change;
    common::replaceFileBeforeWriting = [] { change(); };
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/p";
    const std::string second = dir.path() + "/q";
    const struct {
        const char* name;
        // Runs inside the hook, after the call has looked at the file. The hard link can be made
        // only once per call, since create_hard_link throws when q already exists.
        std::function<void()> change;
        fs::perms mode;
        std::vector<std::string> listing;
    } cases[] = {
        {"a chmod", [&] { fs::permissions(path, fs::perms(0600)); }, fs::perms(0600), {"p"}},
        {"a second name", [&] { fs::create_hard_link(path, second); }, fs::perms(0644), {"p", "q"}},
    };
    for (const auto& tc : cases) {
        writeFile(path, "old\n");
        // Sets the starting mode outright, whatever the umask gave. A mode of 0644 after the chmod
        // case would mean that the earlier mode had been put back over 0600.
        fs::permissions(path, fs::perms(0644));
        change = tc.change;
        common::replaceFile(path, "new\n", "the test file");
        EXPECT_EQ(readFile(path), "new\n") << tc.name;
        EXPECT_EQ(fs::status(path).permissions(), tc.mode) << tc.name;
        EXPECT_EQ(directoryEntries(dir.path()), tc.listing) << tc.name;
        if (tc.listing.size() == 2) {
            // Both names share one file only if it was written in place. Had a new file been
            // renamed over p, q would still hold "old\n".
            EXPECT_EQ(readFile(second), "new\n") << tc.name << ": both names hold the new contents";
            fs::remove(second);
        }
        fs::remove(path);
    }
    common::replaceFileBeforeWriting = nullptr;
}

// Names that another user could have taken in advance beside the file (the
// process id and a counter) do not stand in the way: the new file's name
// cannot be foreseen.
TEST(ReplaceFile, NamesTakenBesideTheFileDoNotStandInTheWay) {
    TemporaryDirectory dir;
    const std::string path = dir.path() + "/p";
    writeFile(path, "old\n");
    std::vector<std::string> expected{"p"};
    for (int n = 0; n < 100; ++n) {
        const std::string taken = "p.incomplete-" + std::to_string(getpid()) + "-" + std::to_string(n);
        writeFile(dir.path() + "/" + taken, "taken\n");
        expected.push_back(taken);
    }
    // The names were made in counting order, but as text "-10" comes before "-2", so the list has
    // to be sorted to match the directory listing.
    std::sort(expected.begin(), expected.end());
    common::replaceFile(path, "new\n", "the test file");
    EXPECT_EQ(readFile(path), "new\n");
    EXPECT_EQ(directoryEntries(dir.path()), expected) << "the taken names untouched, nothing else left";
    // The listing compares names only, so the contents of one taken file are read as well: number
    // 0, the first that a counter starting at zero would try.
    EXPECT_EQ(readFile(dir.path() + "/p.incomplete-" + std::to_string(getpid()) + "-0"), "taken\n");
}

}  // namespace
