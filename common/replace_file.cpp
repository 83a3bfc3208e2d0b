#include "replace_file.hpp"

#include "posix_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace common {

void (*replaceFileBeforeWriting)() = nullptr;

namespace {

// What a failure raises: "cannot <step> <noun> <quoted path>[: <obstacle>]",
// with the system's reason after it.
class Failure {
public:
    Failure(const std::filesystem::path& path, const std::string& noun) : path_(path), noun_(noun) {}

    std::system_error operator()(const std::string& step, int reason, const std::string& obstacle = "") const {
        std::ostringstream text;
        text << "cannot " << step << ' ' << noun_ << ' ' << path_;
        if (!obstacle.empty()) {
            text << ": " << obstacle;
        }
        return std::system_error(reason != 0 ? reason : EIO, std::generic_category(), text.str());
    }

private:
    const std::filesystem::path& path_;
    const std::string& noun_;
};

constexpr const char* newContentsInPlace = "the new contents are in place, but may not survive a crash";

// The folder part and the last component of a path, as the kernel splits it:
// "a/b/c" gives "a/b" and "c", "c" gives "." and "c", "/c" gives "/" and "c".
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool namesAFolder(const std::string& name) { return name.empty() || name == "." || name == ".."; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder` is, without following a link, the file `file`.
bool stillNames(int folder, const std::string& name, const struct stat& file) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, file);
}

// The stock Debian kernel's protections for shared sticky folders
// (fs.protected_symlinks = 1, protected_regular = 2, protected_fifos = 1),
// applied whatever this machine's settings: in a sticky folder, an entry
// that neither this user nor the folder's owner owns is refused when it is
// a link and others may write the folder, a regular file and others or the
// group may write it, or a pipe and others may write it.  Root is held to
// them too, as the kernel holds it.  The obstacle, or nullptr.
const char* sharedFolderObstacle(const struct stat& folder, const struct stat& entry) {
    if ((folder.st_mode & S_ISVTX) == 0 || entry.st_uid == ::geteuid() || entry.st_uid == folder.st_uid) {
        return nullptr;
    }
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0;
    const bool groupWrites = (folder.st_mode & S_IWGRP) != 0;
    if (S_ISLNK(entry.st_mode) && othersWrite) {
        return "a link in a shared folder that another user owns";
    }
    if (S_ISREG(entry.st_mode) && (othersWrite || groupWrites)) {
        return "a file in a shared folder that another user owns";
    }
    if (S_ISFIFO(entry.st_mode) && othersWrite) {
        return "a pipe in a shared folder that another user owns";
    }
    return nullptr;
}

// The file the path names, opened once.
struct Target {
    Descriptor folder;  // O_PATH descriptor of the folder that holds the name
    struct stat folderInfo {};
    std::string name;
    Descriptor file;  // empty: no file of that name yet
    bool readable = false;
    bool throughLink = false;  // the name is a symbolic link, which the kernel followed
    struct stat info {};       // of the open file
};

// Opens `name` for writing, for reading too where `tryRead` and the user may.
Descriptor openName(int folder, const std::string& name, int flags, bool tryRead, bool& readable) {
    const auto openAs = [&](int access) {
        return Descriptor(retryOnInterrupt([&] { return ::openat(folder, name.c_str(), access | flags, 0666); }));
    };
    readable = false;
    if (tryRead) {
        Descriptor fd = openAs(O_RDWR);
        if (fd || errno != EACCES) {
            readable = static_cast<bool>(fd);
            return fd;
        }
    }
    return openAs(O_WRONLY);
}

// Opens the file at path: the folder by the kernel's path walk, then the
// name in it, once.  The name is examined first only to apply the shared
// folder rule and to choose the access mode (a pipe is opened for writing
// alone, as the shell opens it); what was opened must then be what was
// examined, or it is opened afresh.  Without O_TRUNC, so that nothing is
// lost before a route is chosen.
Target openTarget(const std::filesystem::path& path, const Failure& failure) {
    Target target;
    auto [folderPart, name] = splitLast(path.native());
    if (namesAFolder(name)) {
        throw failure("replace", EISDIR);
    }
    target.folder = Descriptor(retryOnInterrupt([&] { return ::open(folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!target.folder || ::fstat(target.folder.get(), &target.folderInfo) != 0) {
        throw failure("open", errno);
    }
    target.name = std::move(name);
    const int folder = target.folder.get();
    const char* const entryName = target.name.c_str();

    for (int attempt = 0; attempt < 10; ++attempt) {
        struct stat entry {};
        if (::fstatat(folder, entryName, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return target;  // a new file
            }
            throw failure("open", errno);
        }
        if (const char* obstacle = sharedFolderObstacle(target.folderInfo, entry)) {
            throw failure("open", EACCES, obstacle);
        }
        target.throughLink = S_ISLNK(entry.st_mode);
        struct stat leadsTo = entry;
        if (target.throughLink && ::fstatat(folder, entryName, &leadsTo, 0) != 0) {
            if (errno != ENOENT) {
                throw failure("open", errno);
            }
            leadsTo.st_mode = S_IFREG;  // a dangling link: the open makes the file it names
        }
        if (S_ISDIR(leadsTo.st_mode)) {
            throw failure("replace", EISDIR);
        }
        const bool regular = S_ISREG(leadsTo.st_mode);
        const int flags = O_NOCTTY | O_CLOEXEC | (target.throughLink ? O_CREAT : O_NOFOLLOW);
        target.file = openName(folder, target.name, flags, regular, target.readable);
        if (!target.file) {
            const int reason = errno;
            if (reason == ENOENT || (reason == ELOOP && !target.throughLink)) {
                continue;  // the name changed since it was examined
            }
            if (reason == EISDIR) {
                throw failure("replace", reason);
            }
            if (reason == EACCES && regular && !target.throughLink) {
                const bool folderWritable = ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
                throw failure("write", reason,
                              folderWritable ? "the file may not be written"
                                             : "neither the file nor its folder may be written");
            }
            throw failure("open", reason);
        }
        if (::fstat(target.file.get(), &target.info) != 0) {
            throw failure("open", errno);
        }
        const bool asExamined = target.throughLink ? stillNames(folder, target.name, entry) &&
                                                         (target.info.st_mode & S_IFMT) == (leadsTo.st_mode & S_IFMT)
                                                   : sameFile(target.info, entry);
        if (asExamined) {
            return target;
        }
    }
    throw failure("open", EAGAIN, "it kept changing while it was being opened");
}

bool onProc(int folder) {
    struct statfs system {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The text of the symbolic link `name` in `folder`; std::nullopt when it
// cannot be read.
std::optional<std::string> readLink(int folder, const std::string& name) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The folder that holds the opened file under a name of its own, where the
// rename route would put the new file.
struct Holder {
    Descriptor owned;  // when it is not the target's own folder
    int folder = -1;
    std::string name;
    struct stat folderInfo {};
};

constexpr int maximumLinks = 40;  // as the kernel allows

// The holder of the target's file.  Without a link it is the name's own
// folder.  Through links, which the kernel has already followed, the links
// are read only to find that folder, and the name they end at must be the
// very file that was opened; none is found through /proc or when that
// fails.  A link on the way that the shared folder rule forbids is refused.
std::optional<Holder> holderOf(const Target& target, const Failure& failure) {
    Holder holder;
    holder.folder = target.folder.get();
    holder.name = target.name;
    holder.folderInfo = target.folderInfo;
    for (int links = 0; links <= maximumLinks; ++links) {
        struct stat entry {};
        if (onProc(holder.folder) || ::fstatat(holder.folder, holder.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::nullopt;
        }
        if (const char* obstacle = sharedFolderObstacle(holder.folderInfo, entry)) {
            throw failure("open", EACCES, obstacle);
        }
        if (!S_ISLNK(entry.st_mode)) {
            return sameFile(entry, target.info) ? std::optional<Holder>(std::move(holder)) : std::nullopt;
        }
        const std::optional<std::string> text = readLink(holder.folder, holder.name);
        if (!text) {
            return std::nullopt;
        }
        auto [folderPart, name] = splitLast(*text);
        Descriptor next(::openat((*text)[0] == '/' ? AT_FDCWD : holder.folder, folderPart.c_str(),
                                 O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (namesAFolder(name) || !next || ::fstat(next.get(), &holder.folderInfo) != 0) {
            return std::nullopt;
        }
        holder.owned = std::move(next);
        holder.folder = holder.owned.get();
        holder.name = std::move(name);
    }
    return std::nullopt;
}

// Refuses contents that would take a regular file past the process's
// file-size limit (RLIMIT_FSIZE), ending at byte `end`, before any byte is
// written, while SIGXFSZ is at its default: a write past the limit would
// then end the process half-way.  With the signal ignored or handled the
// write fails with EFBIG instead, which a route that can undo it handles
// like any other failed write; `always` refuses then too.
void checkFileSizeLimit(std::uint64_t end, const Failure& failure, bool always = false) {
    rlimit limit{};
    struct sigaction action {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur &&
        (always || (::sigaction(SIGXFSZ, nullptr, &action) == 0 && action.sa_handler == SIG_DFL))) {
        throw failure("write", EFBIG);
    }
}

// A device, a pipe, a terminal: written as it is.
void writeDirectly(Descriptor fd, std::string_view contents, const Failure& failure) {
    int reason = writeAll(fd.get(), contents);
    if (const int closing = fd.close(); reason == 0) {
        reason = closing;
    }
    if (reason != 0) {
        throw failure("write", reason);
    }
}

// The descriptor of this process, open for writing, on the same file as
// the target (standard output on a file, reached through /dev/stdout or any
// other way), or -1.
int ownDescriptor(const Target& target) {
    std::vector<int> descriptors{STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    if (DIR* listing = ::opendir("/proc/self/fd")) {
        descriptors.clear();
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.') {
                descriptors.push_back(std::atoi(entry->d_name));
            }
        }
        ::closedir(listing);
    }
    for (const int fd : descriptors) {
        const int flags = fd == target.file.get() || fd == target.folder.get() ? -1 : ::fcntl(fd, F_GETFL);
        struct stat info {};
        if (flags >= 0 && (flags & O_ACCMODE) != O_RDONLY && ::fstat(fd, &info) == 0 && sameFile(info, target.info)) {
            return fd;
        }
    }
    return -1;
}

// Writes to one of this process's own descriptors at its position, after
// what the process wrote there before, as on a pipe; reopening the file
// would start afresh at offset 0.  Nothing can be put back here, so the
// file-size limit is met first whatever SIGXFSZ's disposition.
void writeToOwnDescriptor(int fd, const struct stat& info, std::string_view contents, const Failure& failure) {
    const bool appends = (::fcntl(fd, F_GETFL) & O_APPEND) != 0;
    const off_t position = appends ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
    checkFileSizeLimit(static_cast<std::uint64_t>(std::max<off_t>(position, 0)) + contents.size(), failure, true);
    if (const int reason = writeAll(fd, contents); reason != 0) {
        throw failure("write", reason);
    }
}

// Takes an exclusive lock on the file for the whole overwrite, so that two
// replacements in place take turns: otherwise one that fails could put back
// bytes it kept from before the other wrote, over the other's finished
// contents.  Where the file system has no locks the file is written
// unlocked, as the shell writes it.
void lockForOverwrite(int fd, const Failure& failure) {
    constexpr auto patience = std::chrono::seconds(10);
    const auto start = std::chrono::steady_clock::now();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            return;
        }
        if (std::chrono::steady_clock::now() - start > patience) {
            throw failure("write", EWOULDBLOCK, "another process has held a lock on it for 10 seconds");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Overwrites the regular file open on fd with contents and cuts it to their
// length; on failure puts the overwritten bytes back and the old length.
// `readable`: fd was opened for reading too.
void overwriteInPlace(Descriptor fd, bool readable, std::string_view contents, const Failure& failure) {
    checkFileSizeLimit(contents.size(), failure);
    lockForOverwrite(fd.get(), failure);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw failure("write", errno);
    }
    const off_t oldSize = info.st_size;
    std::optional<std::string> kept;
    if (readable) {
        kept.emplace(std::min(contents.size(), static_cast<std::size_t>(oldSize)), '\0');
        std::size_t got = 0;
        if (const int reason = readAllAt(fd.get(), kept->data(), kept->size(), 0, got); reason != 0) {
            throw failure("keep the old contents of", reason);
        }
        kept->resize(got);
    }

    // Written and flushed before the file is cut to its new length, so that
    // until the cut every old byte is either still there or kept.
    std::size_t written = 0;
    int reason = writeAllAt(fd.get(), contents, 0, written);
    if (reason == 0 && ::fsync(fd.get()) != 0) {
        reason = errno;
    }
    bool tailCut = false;
    if (reason == 0) {
        if (::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
            reason = errno;
        } else {
            tailCut = static_cast<off_t>(contents.size()) < oldSize;
            if (::fsync(fd.get()) != 0) {
                reason = errno;
            }
        }
    }
    if (reason == 0) {
        if (const int closing = fd.close(); closing != 0) {
            throw failure("write", closing, newContentsInPlace);
        }
        return;
    }

    if (!kept) {
        throw failure("write", reason, "it could not be read to keep its old contents, so it may now be damaged");
    }
    // Only the bytes that were overwritten go back: past them the old file
    // is untouched (and past the file-size limit nothing could be written).
    std::size_t rewritten = 0;
    const bool restored = !tailCut &&
                          writeAllAt(fd.get(), std::string_view(*kept).substr(0, written), 0, rewritten) == 0 &&
                          ::ftruncate(fd.get(), oldSize) == 0 && ::fsync(fd.get()) == 0;
    if (!restored) {
        throw failure("write", reason, "its old contents could not be put back, so it may now be damaged");
    }
    throw failure("write", reason);
}

// The names of the extended attributes on fd; std::nullopt when they cannot
// be listed.
std::optional<std::vector<std::string>> attributeNames(int fd) {
    for (;;) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP ? std::optional<std::vector<std::string>>(std::vector<std::string>{})
                                    : std::nullopt;
        }
        std::string list(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got < 0) {
            if (errno == ERANGE) {
                continue;  // the list grew meanwhile
            }
            return std::nullopt;
        }
        std::vector<std::string> names;
        for (std::size_t start = 0; start < static_cast<std::size_t>(got);) {
            const std::size_t end = list.find('\0', start);
            names.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        return names;
    }
}

// Gives the new file `to` exactly the extended attributes of `from` (its
// access-control lists among them); false when that cannot be done.
bool copyAttributes(int from, int to) {
    const auto wanted = attributeNames(from);
    const auto present = attributeNames(to);
    if (!wanted || !present) {
        return false;
    }
    for (const std::string& name : *present) {
        if (std::find(wanted->begin(), wanted->end(), name) == wanted->end() && ::fremovexattr(to, name.c_str()) != 0) {
            return false;
        }
    }
    for (const std::string& name : *wanted) {
        const ssize_t size = ::fgetxattr(from, name.c_str(), nullptr, 0);
        if (size < 0) {
            return false;
        }
        std::string value(static_cast<std::size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(from, name.c_str(), value.data(), value.size());
        if (got < 0 || ::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(got), 0) != 0) {
            return false;
        }
    }
    return true;
}

// The inode flags that chattr sets and a file's owner may change (+A, +d,
// +S and the like), of fd; 0 where the file system keeps none.
std::optional<int> inodeFlags(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS ? std::optional<int>(0)
                                                                                          : std::nullopt;
    }
    return flags;
}

// Gives the new file `to` the inode flags of `from`; false when it cannot.
bool copyInodeFlags(int from, int to) {
    constexpr int changeable = FS_FL_USER_MODIFIABLE;
    const std::optional<int> wanted = inodeFlags(from);
    const std::optional<int> made = inodeFlags(to);
    if (!wanted || !made) {
        return false;
    }
    if ((*made & changeable) == (*wanted & changeable)) {
        return true;
    }
    int flags = (*made & ~changeable) | (*wanted & changeable);
    const std::optional<int> now = ::ioctl(to, FS_IOC_SETFLAGS, &flags) == 0 ? inodeFlags(to) : std::nullopt;
    return now && (*now & changeable) == (*wanted & changeable);
}

// The statx attributes of `name` in `folder` ("" for the folder itself)
// that the file system reports, masked to those it supports.
std::uint64_t attributesOf(int folder, const char* name, std::uint64_t wanted) {
    struct statx extended {};
    const int flags = AT_SYMLINK_NOFOLLOW | (*name == '\0' ? AT_EMPTY_PATH : 0);
    if (::statx(folder, name, flags, STATX_BASIC_STATS, &extended) != 0) {
        return 0;
    }
    return extended.stx_attributes & extended.stx_attributes_mask & wanted;
}

// A folder whose entries can only be added (chattr +a) or not changed at
// all (+i): no new file made there can be renamed onto a name or removed.
bool folderTakesNoRename(int folder) {
    return attributesOf(folder, "", STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE) != 0;
}

bool isMountPoint(const Holder& holder, const struct stat& file) {
    struct statx extended {};
    if (::statx(holder.folder, holder.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    return file.st_dev != holder.folderInfo.st_dev;
}

// Whether renaming a new file onto the holder's name keeps all that the old
// file carries, as far as can be told before trying.
bool renameKeepsAll(const Holder& holder, const struct stat& file) {
    const uid_t user = ::geteuid();
    const bool stickyInTheWay =
        (holder.folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user && holder.folderInfo.st_uid != user;
    return ::faccessat(holder.folder, ".", W_OK | X_OK, AT_EACCESS) == 0 && !stickyInTheWay && file.st_nlink == 1 &&
           !isMountPoint(holder, file) && !folderTakesNoRename(holder.folder);
}

// Flushes the folder's entries to the disk after a rename.  A folder that
// may be written but not read cannot be opened to flush; it is left to the
// file system.
void flushFolder(int folder, const Failure& failure) {
    Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!readable) {
        if (errno == EACCES) {
            return;
        }
        throw failure("flush the folder of", errno, newContentsInPlace);
    }
    if (::fsync(readable.get()) != 0 && errno != EINVAL) {
        throw failure("flush the folder of", errno, newContentsInPlace);
    }
}

// A name for a new file beside `name`, that others cannot foresee: the
// name, shortened to fit the folder's name limit, and 16 random hex digits.
std::string incompleteName(int folder, const std::string& name) {
    static std::mt19937_64 draw{(std::uint64_t{std::random_device{}()} << 32) ^ std::random_device{}()};
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(draw()));
    const std::string suffix = std::string(".incomplete-") + digits;
    long limit = ::fpathconf(folder, _PC_NAME_MAX);
    if (limit <= 0) {
        limit = 255;
    }
    const std::size_t room =
        static_cast<std::size_t>(limit) > suffix.size() ? static_cast<std::size_t>(limit) - suffix.size() : 0;
    return name.substr(0, room) + suffix;
}

// What the rename route does with an existing file: the old file's
// descriptor, to read its attributes and flags from, and its status.
struct Keep {
    int file;
    const struct stat& info;
};

enum class Outcome {
    replaced,
    useInPlace,      // an existing file is better written in place
    createDirectly,  // a new file cannot be renamed into place here
    nameTaken,       // a new file: the name appeared meanwhile
};

bool forWantOfSpace(int reason) { return reason == ENOSPC || reason == EDQUOT; }

// The rename route into `folder` under `name`.  With `keep`, the name must
// still refer to the old file right before the new file is made and again
// before the rename, and the new file first takes the old file's owner,
// group, attributes, inode flags and mode; when any of that fails, when
// space runs short, or when the rename is refused for a reason that writing
// in place gets round, the new file is removed and useInPlace returned.
// Without it the rename never replaces a name that appeared meanwhile.  Any
// other failure removes the new file and raises.
Outcome replaceByRename(int folder, const std::string& name, std::string_view contents, const std::optional<Keep>& keep,
                        const Failure& failure) {
    checkFileSizeLimit(contents.size(), failure);
    if (keep && !stillNames(folder, name, keep->info)) {
        return Outcome::useInPlace;
    }
    std::string incomplete;
    Descriptor fd;
    for (int n = 0; !fd && n < 100; ++n) {
        incomplete = incompleteName(folder, name);
        fd = Descriptor(retryOnInterrupt([&] {
            return ::openat(folder, incomplete.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            keep ? 0600 : 0666);
        }));
        if (!fd && errno != EEXIST) {
            const int reason = errno;
            if (keep && (reason == EACCES || reason == EPERM || reason == EROFS || forWantOfSpace(reason))) {
                return Outcome::useInPlace;
            }
            if (!keep && reason == EPERM) {
                return Outcome::createDirectly;
            }
            throw failure("create", reason, reason == EACCES ? "its folder may not be written" : "");
        }
    }
    if (!fd) {
        throw failure("create", EEXIST);
    }
    const auto giveUp = [&](Outcome outcome) {
        fd.close();
        ::unlinkat(folder, incomplete.c_str(), 0);
        return outcome;
    };

    if (keep) {
        struct stat made {};
        const bool kept = ::fstat(fd.get(), &made) == 0 &&
                          ((made.st_uid == keep->info.st_uid && made.st_gid == keep->info.st_gid) ||
                           ::fchown(fd.get(), keep->info.st_uid, keep->info.st_gid) == 0) &&
                          copyAttributes(keep->file, fd.get()) && copyInodeFlags(keep->file, fd.get()) &&
                          ::fchmod(fd.get(), keep->info.st_mode & 07777) == 0;
        if (!kept) {
            return giveUp(Outcome::useInPlace);
        }
    }

    int reason = writeAll(fd.get(), contents);
    if (reason == 0 && ::fsync(fd.get()) != 0) {
        reason = errno;
    }
    if (const int closing = fd.close(); reason == 0) {
        reason = closing;
    }
    if (reason != 0) {
        if (keep && forWantOfSpace(reason)) {
            return giveUp(Outcome::useInPlace);
        }
        giveUp(Outcome::replaced);
        throw failure("write", reason);
    }
    if (keep && !stillNames(folder, name, keep->info)) {
        return giveUp(Outcome::useInPlace);
    }
    const int renamed = keep ? ::renameat(folder, incomplete.c_str(), folder, name.c_str())
                             : ::renameat2(folder, incomplete.c_str(), folder, name.c_str(), RENAME_NOREPLACE);
    if (renamed != 0) {
        reason = errno;
        giveUp(Outcome::replaced);
        if (keep && (reason == EPERM || reason == EACCES || reason == EBUSY || reason == EXDEV)) {
            return Outcome::useInPlace;
        }
        if (!keep && reason == EEXIST) {
            return Outcome::nameTaken;
        }
        if (!keep && (reason == EINVAL || reason == EPERM)) {
            return Outcome::createDirectly;  // no RENAME_NOREPLACE here, or an append-only folder after all
        }
        throw failure("replace", reason);
    }
    flushFolder(folder, failure);
    return Outcome::replaced;
}

// A new file made under its own name and written in place, where a new file
// cannot be renamed into place.  On failure it is removed where it can be.
Outcome createDirectly(int folder, const std::string& name, std::string_view contents, const Failure& failure) {
    checkFileSizeLimit(contents.size(), failure);
    Descriptor fd(retryOnInterrupt([&] {
        return ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    }));
    if (!fd) {
        if (errno == EEXIST) {
            return Outcome::nameTaken;
        }
        throw failure("create", errno, errno == EACCES ? "its folder may not be written" : "");
    }
    struct stat made {};
    ::fstat(fd.get(), &made);
    try {
        overwriteInPlace(std::move(fd), true, contents, failure);
    } catch (const std::system_error&) {
        if (stillNames(folder, name, made)) {
            ::unlinkat(folder, name.c_str(), 0);
        }
        throw;
    }
    return Outcome::replaced;
}

void beforeWriting() {
    if (replaceFileBeforeWriting != nullptr) {
        replaceFileBeforeWriting();
    }
}

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun) {
    const Failure failure(path, noun);
    // A new name can be taken by another process while the new file is
    // made; then what now stands there is opened and examined afresh.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Target target = openTarget(path, failure);
        const int folder = target.folder.get();
        if (!target.file) {
            beforeWriting();
            Outcome outcome = folderTakesNoRename(folder)
                                  ? Outcome::createDirectly
                                  : replaceByRename(folder, target.name, contents, std::nullopt, failure);
            if (outcome == Outcome::createDirectly) {
                outcome = createDirectly(folder, target.name, contents, failure);
            }
            if (outcome == Outcome::nameTaken) {
                continue;
            }
            return;
        }
        if (!S_ISREG(target.info.st_mode)) {
            beforeWriting();
            writeDirectly(std::move(target.file), contents, failure);
            return;
        }
        if (const int own = ownDescriptor(target); own >= 0) {
            beforeWriting();
            writeToOwnDescriptor(own, target.info, contents, failure);
            return;
        }
        const std::optional<Holder> holder = holderOf(target, failure);
        const bool byRename = holder && renameKeepsAll(*holder, target.info);
        beforeWriting();
        if (byRename && replaceByRename(holder->folder, holder->name, contents, Keep{target.file.get(), target.info},
                                        failure) == Outcome::replaced) {
            return;
        }
        overwriteInPlace(std::move(target.file), target.readable, contents, failure);
        return;
    }
    throw failure("create", EEXIST, "the name was taken again each time the file was made");
}

}  // namespace common
