// Replacing a file in what a careful user or a hostile neighbour sets up
// around a run: standard descriptors closed, another process's lock on the
// file, a folder's default ACL, a grpid mount, no /proc, few descriptors,
// a folder that may be written but not read, an owner or a group that a
// new file would not get.  One table: each case
// prepares a folder, runs replace_file_driver there and tells what a reader
// then meets (owner, group, mode, access ACL, contents, the old inode or a
// new one, what lies beside the file).  That must be what the old file
// offered (for a new name, and for a file that a write strips of its
// privileges: what the shell's `cat file > name` makes of the same in the
// same folder as the same user), holding the new contents.
//
// The cases that need other users, mounts or a mount namespace of their own
// are skipped, with the reason, where the tests do not run as root.
#include "tests/support/ext4_image.hpp"
#include "tests/support/files.hpp"
#include "tests/support/run_program.hpp"
#include "tests/support/sanitizers.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::ProgramRun;
using test_support::readFile;
using test_support::runProgram;
using test_support::writeFile;

constexpr unsigned user = 65534;   // a user who runs, where a case says so
constexpr unsigned other = 65533;  // another user
const std::string oldText = "old profile\n";
const std::string piece = "0123456789abcdef\n";  // the driver writes it 100 times

// What surrounds the run besides the files.
enum class Around {
    nothing,
    closedInputAndError,                // `<&- 2>&-`
    closedInputAndErrorUnderAReadLock,  // the same, while another process holds a read lock on the file
    aWriteLock,                         // another process's lockf(F_TLOCK, 0): the whole file, for writing
    aReadLockOfAnotherUser,             // `other`, who may only read the file, holds a read lock on all of it
    aDefaultAcl,                        // setfacl -d -m u:65533:rw on the folder
    aGrpidMount,                        // the folder is an ext4 file system mounted with grpid
    noProc,                             // a tmpfs over /proc, in a mount namespace of the case's own
    fewDescriptors,                     // ulimit -n 5: two descriptors besides the standard three
    fewDescriptorsWithoutInput,         // the same with `<&-`: a new file lands on 0, with no room above 2
};

// One case: the old file "p" (none: a new name) and the run.
struct Setting {
    explicit Setting(const char* caseName, Around surrounding = Around::nothing)
        : name(caseName), around(surrounding) {}
    Setting& file(std::optional<unsigned> fileOwner, std::optional<unsigned> fileGroup, mode_t fileMode) {
        exists = true;
        owner = fileOwner;
        group = fileGroup;
        mode = fileMode;
        return *this;
    }
    Setting& withSecondLink() {
        secondLink = true;  // "q": in place
        return *this;
    }
    Setting& withAccessAcl(const char* acl) {
        accessAcl = acl;
        return *this;
    }
    Setting& withAttribute(const char* attributeName) {
        attribute = attributeName;  // given by the tester, with the value "x"
        return *this;
    }
    Setting& withCapability() {
        capability = true;  // cap_net_raw, permitted and effective
        return *this;
    }
    Setting& likeTheShell() {
        shellOracle = true;  // compared with `cat file > p` on an old file like it
        return *this;
    }
    Setting& in(unsigned owningGroup) {
        folderGroup = owningGroup;
        return *this;
    }
    Setting& inAFolderOfMode(mode_t permissions) {
        folderMode = permissions;
        return *this;
    }
    // Run by a user, not root, whom no permission stops: the tester when
    // that is a user, else `user`, who then owns the old file.
    Setting& byAUser() {
        byUser = true;
        return *this;
    }
    Setting& runAs(unsigned uid, std::vector<unsigned> groups = {}) {
        runner = uid;
        supplementaryGroups = std::move(groups);
        return *this;
    }
    Setting& fault(const char* variable, const char* value) {
        faultVariable = variable;
        faultValue = value;
        return *this;
    }
    // The run fails with `text` ("P" the quoted path); the file then holds
    // the new contents or the old.
    Setting& fails(const char* text, bool holdsNew) {
        status = 1;
        message = text;
        newContents = holdsNew;
        return *this;
    }
    Setting& inPlace() {
        whole = false;
        return *this;
    }
    bool needsRoot() const {
        return runner || owner || group || folderGroup || capability || around == Around::aReadLockOfAnotherUser ||
               around == Around::aGrpidMount || around == Around::noProc;
    }

    const char* name;
    Around around;
    bool exists = false;
    std::optional<unsigned> owner;  // none: the tester
    std::optional<unsigned> group;
    mode_t mode = 0644;
    bool secondLink = false;
    const char* accessAcl = nullptr;  // given with setfacl -m
    const char* attribute = nullptr;
    bool capability = false;
    bool shellOracle = false;
    std::optional<unsigned> folderGroup;  // none: the runner's
    mode_t folderMode = 0755;
    std::optional<unsigned> runner;  // none: the tester; with the same group
    std::vector<unsigned> supplementaryGroups;
    bool byUser = false;
    const char* faultVariable = nullptr;  // of trace_calls, preloaded
    const char* faultValue = nullptr;
    int status = 0;
    const char* message = "";
    bool newContents = true;
    bool whole = true;  // a new inode (an old file), or in place
};

const Setting settings[] = {
    // Descriptor 0 would take the folder and 2 the file; the run neither
    // waits for the lock nor writes anything to descriptor 2.
    Setting("StandardInputAndErrorClosedWhileAReaderHoldsALock", Around::closedInputAndErrorUnderAReadLock)
        .file({}, {}, 0644)
        .withSecondLink()
        .inPlace(),
    Setting("StandardInputAndErrorClosedAPlainFile", Around::closedInputAndError).file({}, {}, 0644),
    Setting("AnotherProcessesWholeFileWriteLock", Around::aWriteLock).file({}, {}, 0644).withSecondLink().inPlace(),
    Setting("AReadLockOfAnotherUserWhoMayOnlyRead", Around::aReadLockOfAnotherUser)
        .file(user, user, 0644)
        .withSecondLink()
        .runAs(user)
        .inPlace(),
    // The new file inherits the folder's default ACL; the old one had none.
    Setting("AFolderWithADefaultAcl", Around::aDefaultAcl).file(user, user, 0640).runAs(user),
    Setting("AFolderWithADefaultAclAsTheTester", Around::aDefaultAcl).file({}, {}, 0640),
    Setting("AFileWithAnAccessAclInAFolderWithADefaultAcl", Around::aDefaultAcl)
        .file(user, user, 0640)
        .withAccessAcl("u:65533:r")
        .runAs(user),
    // A new file there takes the folder's group, setgid or not.
    // The runner may read it, and only root may give it to a new file.
    Setting("AnAttributeTheRunnerMayNotGive")
        .file(user, user, 0644)
        .withAttribute("security.ode-test")
        .runAs(user)
        .inPlace(),
    Setting("AGrpidMount", Around::aGrpidMount).file(user, user, 0640).in(other).runAs(user),
    Setting("NoProcANewName", Around::noProc).runAs(user),
    // A folder its owner may write and pass through but not read: opened as
    // a path, which fsync cannot flush, so flushed with its file system (the
    // failing flush shows that it was tried).
    Setting("AFolderThatMayBeWrittenButNotReadANewName").inAFolderOfMode(0300).byAUser(),
    Setting("AFolderThatMayBeWrittenButNotReadAPlainFile").file({}, {}, 0644).inAFolderOfMode(0300).byAUser(),
    Setting("AFolderThatMayBeWrittenButNotReadIsFlushed")
        .inAFolderOfMode(0300)
        .byAUser()
        .fault("CALL_FAIL_FOLDER_FSYNC", "1")
        .fails("cannot flush the folder of the test file P: the new contents are in place, but may not survive a "
               "crash: Input/output error",
               true),
    Setting("NoProcAPlainFile", Around::noProc).file({}, {}, 0644),
    Setting("NoProcAWriteFailingInPlace", Around::noProc)
        .file({}, {}, 0644)
        .withSecondLink()
        .fault("CALL_FAIL_WRITE_PAST", "1000")
        .fails("cannot write the test file P: No space left on device", false)
        .inPlace(),
    // The folder's flush, made to fail, shows that it was tried.
    Setting("FewDescriptorsANewName", Around::fewDescriptors)
        .fault("CALL_FAIL_FOLDER_FSYNC", "1")
        .fails("cannot flush the folder of the test file P: the new contents are in place, but may not survive a "
               "crash: Input/output error",
               true),
    // A named new file whose descriptor cannot be moved above 2 is removed at once: the run goes in place.
    Setting("FewDescriptorsWithoutInputAPlainFileWithoutUnnamedFiles", Around::fewDescriptorsWithoutInput)
        .file({}, {}, 0644)
        .fault("CALL_NO_TMPFILE", "1")
        .inPlace(),
    // What a write takes away, the kernel takes away, as from `>`: the bits
    // of a file its owner writes, a root file's capabilities.
    Setting("ASetUserIdFileItsOwnerWrites").file(user, user, 04755).runAs(user).likeTheShell().inPlace(),
    Setting("ASetGroupIdFileItsOwnerWrites").file(user, user, 02755).runAs(user).likeTheShell().inPlace(),
    Setting("AFileWithCapabilities").file({}, {}, 0755).withCapability().likeTheShell().inPlace(),
    // Permission bits that the new file cannot be given are seen as such.
    Setting("AFileSystemThatKeepsNoPermissionBits").file({}, {}, 0644).fault("CALL_IGNORE_FCHMOD", "1").inPlace(),
    Setting("RootOnAUsersPlainFile").file(user, user, 0640),
    Setting("AFileInAnotherOfTheRunnersGroups").file(user, other, 0640).runAs(user, {other}),
    Setting("AnotherUsersFileInTheRunnersGroup").file(other, user, 0664).runAs(user).inPlace(),
    Setting("TheRunnersFileInAGroupNotTheirs").file(user, 0, 0644).runAs(user).inPlace(),
};

// The access ACL as getfacl's short form ("u::rw- u:65533:r-- g::r-- m::r--
// o::---"), read from the kernel's own form of it, or "none".
std::string accessAclOf(const std::string& path) {
    unsigned char raw[1024];
    const ssize_t size = lgetxattr(path.c_str(), "system.posix_acl_access", raw, sizeof raw);
    std::string text;
    // Little-endian numbers: a version, then (tag, permissions, id) entries.
    const auto number = [&raw](ssize_t at, int bytes) {
        unsigned value = 0;
        for (int byte = bytes - 1; byte >= 0; --byte) {
            value = value << 8U | raw[at + byte];
        }
        return value;
    };
    for (ssize_t at = 4; at + 8 <= size; at += 8) {
        const unsigned tag = number(at, 2);
        const unsigned permissions = number(at + 2, 2);
        const unsigned id = number(at + 4, 4);
        const std::string named = tag == 2 || tag == 8 ? std::to_string(id) : "";
        const char* kind = tag <= 2 ? "u:" : tag <= 8 ? "g:" : tag == 16 ? "m:" : "o:";
        text += (text.empty() ? "" : " ") + (kind + named) + ":" + (permissions & 4 ? "r" : "-") +
                (permissions & 2 ? "w" : "-") + (permissions & 1 ? "x" : "-");
    }
    return text.empty() ? "none" : text;
}

// What a reader meets at path, but for the contents: owner, group, mode,
// access ACL and the other extended attributes the tester can see.
std::string readersView(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        return "nothing";
    }
    std::ostringstream view;
    view << "owner " << info.st_uid << ", group " << info.st_gid << ", mode " << std::oct << (info.st_mode & 07777)
         << ", ACL " << accessAclOf(path);
    char names[4096];
    const ssize_t size = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[256];
        const ssize_t length = lgetxattr(path.c_str(), names + at, value, sizeof value);
        if (std::string(names + at) != "system.posix_acl_access") {
            view << ", " << names + at << "="
                 << std::string(value, static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        }
    }
    return view.str();
}

// A process holding a lock on the whole file at path (a read lock, or
// lockf's write lock), as `uid` when set, while the object lives.
class LockHolder {
public:
    LockHolder(const std::string& path, bool forWriting, std::optional<unsigned> uid) {
        int ready[2];
        if (pipe(ready) != 0 || pipe(release_) != 0 || (holder_ = fork()) < 0) {
            return;
        }
        if (holder_ == 0) {
            char held = 'n';
            if (!uid || (setgroups(0, nullptr) == 0 && setgid(*uid) == 0 && setuid(*uid) == 0)) {
                const int fd = open(path.c_str(), forWriting ? O_RDWR : O_RDONLY);
                struct flock whole {};
                whole.l_type = F_RDLCK;
                whole.l_whence = SEEK_SET;
                held = fd >= 0 && (forWriting ? lockf(fd, F_TLOCK, 0) : fcntl(fd, F_SETLK, &whole)) == 0 ? 'y' : 'n';
            }
            close(release_[1]);
            if (write(ready[1], &held, 1) == 1) {
                while (read(release_[0], &held, 1) < 0 && errno == EINTR) {  // until the test lets go
                }
            }
            _exit(0);
        }
        close(ready[1]);
        close(release_[0]);
        char held = 'n';
        holding_ = read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
    }
    ~LockHolder() {
        close(release_[1]);
        if (holder_ > 0) {
            waitpid(holder_, nullptr, 0);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    bool holding() const { return holding_; }

private:
    int release_[2] = {-1, -1};
    pid_t holder_ = -1;
    bool holding_ = false;
};

bool setfacl(const std::vector<std::string>& arguments) {
    ProgramRun run;
    run.program = "/usr/bin/setfacl";
    run.arguments = arguments;
    return runProgram(run).exitStatus == 0;
}

// What the case found and what it should have, or why it could not be set up.
struct Told {
    std::string found;
    std::string expected;
    std::string notSetUp;
};

// Prepares the case under `base` (a folder of its own, or a mounted file
// system), runs the driver and tells what a reader then meets.
Told run(const Setting& setting, const std::string& base) {
    const std::string folder = base + "/folder";
    fs::create_directory(folder);
    if (setting.around == Around::aGrpidMount && !test_support::mountExt4Image(base + "/ext4.img", folder, "grpid")) {
        return {"", "", "cannot format and mount an ext4 image with grpid here"};
    }
    if (setting.around == Around::noProc && mount("tmpfs", "/proc", "tmpfs", 0, "size=64k") != 0) {
        return {"", "", "cannot mount a tmpfs over /proc here"};
    }
    const unsigned runner = setting.runner.value_or(geteuid());
    const unsigned runnersGroup = setting.runner.value_or(getegid());
    const std::string path = folder + "/p";
    if (chown(folder.c_str(), runner, setting.folderGroup.value_or(runnersGroup)) != 0 ||
        chmod(folder.c_str(), setting.folderMode) != 0) {
        return {"", "", "the folder's owner or mode cannot be set here"};
    }
    // cap_net_raw (13) permitted, effective: the kernel's vfs_cap_data, revision 2.
    const unsigned char capability[20] = {1, 0, 0, 2, 0, 0x20, 0, 0};
    const auto makeOld = [&](const std::string& at) {
        writeFile(at, oldText);
        return chown(at.c_str(), setting.owner.value_or(geteuid()), setting.group.value_or(getegid())) == 0 &&
               chmod(at.c_str(), setting.mode) == 0 &&
               (setting.accessAcl == nullptr || setfacl({"-m", setting.accessAcl, at})) &&
               (setting.attribute == nullptr || setxattr(at.c_str(), setting.attribute, "x", 1, 0) == 0) &&
               (!setting.capability ||
                setxattr(at.c_str(), "security.capability", capability, sizeof capability, 0) == 0);
    };
    if (setting.exists) {
        if (!makeOld(path)) {
            return {"", "", "the old file's owner, mode, ACL or attributes cannot be set here"};
        }
        if (setting.secondLink) {
            fs::create_hard_link(path, folder + "/q");
        }
    }
    if (setting.around == Around::aDefaultAcl && !setfacl({"-d", "-m", "u:65533:rw", folder})) {
        return {"", "", "no default ACL can be set on the folder here"};
    }
    struct stat before {};
    const std::string viewBefore = readersView(path);
    lstat(path.c_str(), &before);

    ProgramRun driver;
    driver.program = REPLACE_FILE_DRIVER_PROGRAM;
    driver.arguments = {path, piece, "100"};
    if (setting.runner) {
        driver.userId = runner;
        driver.groupId = runnersGroup;
        driver.supplementaryGroups = setting.supplementaryGroups;
    }
    if (setting.around == Around::closedInputAndError || setting.around == Around::closedInputAndErrorUnderAReadLock) {
        driver.closedDescriptors = {0, 2};
    }
    if (setting.around == Around::fewDescriptors || setting.around == Around::fewDescriptorsWithoutInput) {
        driver.openFileLimit = 5;
    }
    if (setting.around == Around::fewDescriptorsWithoutInput) {
        driver.closedDescriptors = {0};
    }
    if (setting.faultVariable != nullptr) {
        const std::string preload = base + "/trace_calls.so";  // a copy that any user may load
        fs::copy_file(TRACE_CALLS_LIBRARY, preload);
        chmod(preload.c_str(), 0755);
        driver.environment["LD_PRELOAD"] = preload;
        driver.environment["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        driver.environment[setting.faultVariable] = setting.faultValue;
    }
    ProgramResult result;
    {
        const bool locked = setting.around == Around::closedInputAndErrorUnderAReadLock ||
                            setting.around == Around::aWriteLock || setting.around == Around::aReadLockOfAnotherUser;
        std::optional<LockHolder> holder;
        if (locked) {
            holder.emplace(
                path, setting.around == Around::aWriteLock,
                setting.around == Around::aReadLockOfAnotherUser ? std::optional<unsigned>(other) : std::nullopt);
            if (!holder->holding()) {
                return {"", "", "no other process could lock the file"};
            }
        }
        result = runProgram(driver);
    }

    // A new name's reference: the shell's `cat file > name` in the same
    // folder, as the same user; so too for an old file where asked, on one
    // made like it.
    std::string expectedView = viewBefore;
    if (!setting.exists || setting.shellOracle) {
        if (setting.shellOracle && !makeOld(folder + "/reference")) {
            return {"", "", "the reference file cannot be made like the old one here"};
        }
        writeFile(base + "/contents", piece);
        chmod((base + "/contents").c_str(), 0644);
        ProgramRun shell = driver;
        shell.program = "/bin/sh";
        shell.arguments = {"-c", "cat \"$1\" > \"$2\"", "sh", base + "/contents", folder + "/reference"};
        shell.environment.clear();
        shell.closedDescriptors.clear();
        shell.openFileLimit.reset();
        expectedView = runProgram(shell).exitStatus == 0 ? readersView(folder + "/reference") : "no reference";
        fs::remove(folder + "/reference");
    }
    std::string contents;
    for (int i = 0; i < 100; ++i) {
        contents += piece;
    }
    // A folder its owner may not read is listed, and removed at the end, by
    // a tester who is that owner once it may.
    chmod(folder.c_str(), setting.folderMode | S_IRWXU);
    struct stat after {};
    lstat(path.c_str(), &after);
    const auto beside = [&] {
        std::string names;
        for (const std::string& name : test_support::directoryEntries(folder)) {
            names += name == "lost+found" ? "" : " " + name;
        }
        return names;
    };
    const auto holding = readFile(path);
    std::string message = setting.message;
    if (const auto at = message.find('P'); at != std::string::npos) {
        message.replace(at, 1, "\"" + path + "\"");
    }
    Told told;
    told.found = "exit " + std::to_string(result.exitStatus) + ": \"" + result.err + "\"; " + readersView(path) +
                 "; holding " +
                 (holding == contents  ? "the new contents"
                  : holding == oldText ? "the old"
                                       : "\"" + holding.value_or("") + "\"") +
                 "; " +
                 (!setting.exists                 ? "new"
                  : after.st_ino != before.st_ino ? "whole"
                                                  : "in place") +
                 "; the folder:" + beside();
    told.expected = "exit " + std::to_string(setting.status) + ": \"" + (message.empty() ? "" : message + "\n") +
                    "\"; " + expectedView + "; holding " + (setting.newContents ? "the new contents" : "the old") +
                    "; " +
                    (!setting.exists ? "new"
                     : setting.whole ? "whole"
                                     : "in place") +
                    "; the folder: p" + (setting.secondLink ? " q" : "");
    return told;
}

// A case is shown by its name.
void PrintTo(const Setting& setting, std::ostream* out) { *out << setting.name; }

class ReplaceFileSettings : public ::testing::TestWithParam<Setting> {};

TEST_P(ReplaceFileSettings, KeepWhatAReaderMeetsAndWaitForNoOne) {
    Setting setting = GetParam();
    if (setting.byUser && geteuid() == 0) {
        setting.runAs(user);
        if (setting.exists) {
            setting.file(user, user, setting.mode);
        }
    }
    if (setting.needsRoot() && !test_support::canSwitchUsers()) {
        GTEST_SKIP() << "needs root, to run as other users and to mount";
    }
    if (setting.around == Around::aDefaultAcl && access("/usr/bin/setfacl", X_OK) != 0) {
        GTEST_SKIP() << "no setfacl (Debian's acl)";
    }
    if (const std::string unavailable = test_support::ext4ImageUnavailable();
        setting.around == Around::aGrpidMount && !unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    if (setting.around == Around::noProc && test_support::underAddressSanitizer) {
        GTEST_SKIP() << "AddressSanitizer and its leak check need /proc";
    }
    if ((setting.around == Around::fewDescriptors || setting.around == Around::fewDescriptorsWithoutInput) &&
        test_support::underAddressSanitizer) {
        GTEST_SKIP() << "the sanitizers' checks take descriptors of their own (a pipe to probe memory)";
    }
    test_support::TemporaryDirectory dir;
    chmod(dir.path().c_str(), 0755);
    Told told;
    if (setting.around == Around::aGrpidMount || setting.around == Around::noProc) {
        // In a child with a mount namespace of its own, which takes the
        // mounts with it; it leaves what it told in files.
        const int status = test_support::exitStatusInChild({std::nullopt, std::nullopt, std::nullopt, true}, [&] {
            const Told inChild = run(setting, dir.path());
            writeFile(dir.path() + "/found", inChild.found);
            writeFile(dir.path() + "/expected", inChild.expected);
            writeFile(dir.path() + "/not-set-up", inChild.notSetUp);
            return 0;
        });
        if (status == test_support::childSetupRefused) {
            GTEST_SKIP() << "no mount namespace of its own here, even as root";
        }
        ASSERT_EQ(status, 0);
        told = {readFile(dir.path() + "/found").value_or(""), readFile(dir.path() + "/expected").value_or(""),
                readFile(dir.path() + "/not-set-up").value_or("")};
    } else {
        told = run(setting, dir.path());
    }
    if (!told.notSetUp.empty()) {
        GTEST_SKIP() << told.notSetUp;
    }
    EXPECT_EQ(told.found, told.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFileSettings, ::testing::ValuesIn(settings),
                         [](const ::testing::TestParamInfo<Setting>& tested) {
                             return std::string(tested.param.name);
                         });

}  // namespace
