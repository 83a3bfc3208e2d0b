#include "replace_file.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace common {

namespace {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes now; 0 or the errno of a failing close.
    int close() {
        const int fd = std::exchange(fd_, -1);
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
            return errno;
        }
        return 0;
    }

private:
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_ = -1;
};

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

// The folder part and the last component of a path, as the kernel splits it:
// "a/b/c" gives "a/b" and "c", "c" gives "." and "c", "/c" gives "/" and "c".
std::pair<std::string, std::string> splitLast(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

bool onProc(int folder) {
    struct statfs system {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// The text of the symbolic link `name` in `folder`; std::nullopt with errno
// set when it cannot be read.
std::optional<std::string> readLink(int folder, const std::string& name) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// Where a path leads: the folder that holds its file, and the file's name
// in it, with every symbolic link on the last component followed.
struct Place {
    Descriptor folder;  // O_PATH descriptor of the holding folder
    std::string name;
    bool throughProc = false;  // the way leads through /proc: write through the path itself
    bool exists = false;       // with info valid
    struct stat info {};
};

constexpr int maximumLinks = 40;  // as the kernel allows

Place locate(const std::filesystem::path& path, const Failure& failure) {
    Place place;
    auto [folderPart, name] = splitLast(path.native());
    if (name.empty() || name == "." || name == "..") {
        throw failure("replace", EISDIR);
    }
    place.folder = Descriptor(::open(folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!place.folder) {
        throw failure("open", errno);
    }
    place.name = std::move(name);
    for (int links = 0;; ++links) {
        if (onProc(place.folder.get())) {
            place.throughProc = true;
            return place;
        }
        if (::fstatat(place.folder.get(), place.name.c_str(), &place.info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return place;  // a new file, or the one a dangling link names
            }
            throw failure("open", errno);
        }
        if (!S_ISLNK(place.info.st_mode)) {
            place.exists = true;
            return place;
        }
        if (links == maximumLinks) {
            throw failure("open", ELOOP);
        }
        const std::optional<std::string> target = readLink(place.folder.get(), place.name);
        if (!target) {
            throw failure("open", errno);
        }
        auto [targetFolder, targetName] = splitLast(*target);
        if (targetName.empty() || targetName == "." || targetName == "..") {
            throw failure("replace", EISDIR);
        }
        const int base = (*target)[0] == '/' ? AT_FDCWD : place.folder.get();
        Descriptor next(::openat(base, targetFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!next) {
            throw failure("open", errno);
        }
        place.folder = std::move(next);
        place.name = std::move(targetName);
    }
}

// 0, or the errno of the first write that fails.
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// Writes data at `offset` on; 0 or the errno of the first write that
// fails, with `done` the bytes written before it.
int writeAllAt(int fd, std::string_view data, off_t offset, std::size_t& done) {
    done = 0;
    while (done < data.size()) {
        const ssize_t written = ::pwrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

// The first `count` bytes of the file (fewer where it is shorter); errno on
// failure.
std::optional<std::string> readStart(int fd, std::size_t count, int& reason) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read = ::pread(fd, bytes.data() + got, count - got, static_cast<off_t>(got));
        if (read < 0) {
            if (errno == EINTR) {
                continue;
            }
            reason = errno;
            return std::nullopt;
        }
        if (read == 0) {
            break;
        }
        got += static_cast<std::size_t>(read);
    }
    bytes.resize(got);
    return bytes;
}

// Refuses contents larger than the process may write to a regular file
// (RLIMIT_FSIZE) before any byte is written, while SIGXFSZ is at its
// default: a write past the limit would then end the process half-way.
// With the signal ignored or handled the write fails with EFBIG instead,
// which the routes handle like any other failed write.
void checkFileSizeLimit(std::string_view contents, const Failure& failure) {
    rlimit limit{};
    struct sigaction action {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && contents.size() > limit.rlim_cur &&
        ::sigaction(SIGXFSZ, nullptr, &action) == 0 && action.sa_handler == SIG_DFL) {
        throw failure("write", EFBIG);
    }
}

// A device, a pipe, a terminal: written as it is.
void writeDirectly(Descriptor fd, std::string_view contents, const Failure& failure) {
    int reason = writeAll(fd.get(), contents);
    const int closing = fd.close();
    if (reason == 0) {
        reason = closing;
    }
    if (reason != 0) {
        throw failure("write", reason);
    }
}

// Overwrites the regular file open on fd with contents and cuts it to their
// length; on failure puts the overwritten bytes back and the old length.
// `readable`: fd was opened for reading too.
void overwriteInPlace(Descriptor fd, bool readable, std::string_view contents, const Failure& failure) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        throw failure("write", errno);
    }
    if (!S_ISREG(info.st_mode)) {
        writeDirectly(std::move(fd), contents, failure);
        return;
    }
    checkFileSizeLimit(contents, failure);
    const auto oldSize = info.st_size;
    std::optional<std::string> kept;
    if (readable) {
        int reason = 0;
        kept = readStart(fd.get(), std::min(contents.size(), static_cast<std::size_t>(oldSize)), reason);
        if (!kept) {
            throw failure("keep the old contents of", reason);
        }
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
            throw failure("write", closing);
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

bool isMountPoint(const Place& place, const struct stat& folder) {
#if defined(STATX_ATTR_MOUNT_ROOT)
    struct statx extended {};
    if (::statx(place.folder.get(), place.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
#endif
    return place.info.st_dev != folder.st_dev;
}

// Flushes the folder's entries to the disk after a rename.  A folder that
// may be written but not read cannot be opened to flush; it is left to the
// file system.
void flushFolder(const Place& place, const Failure& failure) {
    Descriptor folder(::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        if (errno == EACCES) {
            return;
        }
        throw failure("flush the folder of", errno);
    }
    if (::fsync(folder.get()) != 0 && errno != EINVAL) {
        throw failure("flush the folder of", errno);
    }
}

// The name of the n-th new file beside `target`, within the folder's name
// limit: the target's name is shortened to make room for the suffix.
std::string incompleteName(const Place& place, int n) {
    const std::string suffix = ".incomplete-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    long limit = ::fpathconf(place.folder.get(), _PC_NAME_MAX);
    if (limit <= 0) {
        limit = 255;
    }
    const std::size_t room =
        static_cast<std::size_t>(limit) > suffix.size() ? static_cast<std::size_t>(limit) - suffix.size() : 0;
    return place.name.substr(0, room) + suffix;
}

// What the rename route does with an existing file: the old file's
// descriptor, to read its attributes from, and its owner and mode.
struct Keep {
    int file;
    const struct stat& info;
};

enum class Outcome { replaced, useInPlace };

// The rename route.  With `keep`, the new file first takes the old file's
// owner, group, attributes and mode; when it cannot, or when the rename is
// refused for a reason that writing in place gets round, the new file is
// removed and useInPlace returned.  Any other failure removes it and raises.
Outcome replaceByRename(const Place& place, std::string_view contents, const std::optional<Keep>& keep,
                        const Failure& failure) {
    checkFileSizeLimit(contents, failure);
    std::string incomplete;
    Descriptor fd;
    for (int n = 0; !fd && n < 100; ++n) {
        incomplete = incompleteName(place, n);
        fd = Descriptor(::openat(place.folder.get(), incomplete.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                                 keep ? 0600 : 0666));
        if (!fd && errno != EEXIST) {
            const int reason = errno;
            if (keep && (reason == EACCES || reason == EPERM || reason == EROFS)) {
                return Outcome::useInPlace;
            }
            throw failure("create", reason, reason == EACCES ? "its folder may not be written" : "");
        }
    }
    if (!fd) {
        throw failure("create", EEXIST);
    }
    const auto removeIncomplete = [&] { ::unlinkat(place.folder.get(), incomplete.c_str(), 0); };

    if (keep) {
        struct stat made {};
        const bool kept = ::fstat(fd.get(), &made) == 0 &&
                          ((made.st_uid == keep->info.st_uid && made.st_gid == keep->info.st_gid) ||
                           ::fchown(fd.get(), keep->info.st_uid, keep->info.st_gid) == 0) &&
                          copyAttributes(keep->file, fd.get()) && ::fchmod(fd.get(), keep->info.st_mode & 07777) == 0;
        if (!kept) {
            fd.close();
            removeIncomplete();
            return Outcome::useInPlace;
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
        removeIncomplete();
        throw failure("write", reason);
    }
    if (::renameat(place.folder.get(), incomplete.c_str(), place.folder.get(), place.name.c_str()) != 0) {
        reason = errno;
        removeIncomplete();
        if (keep && (reason == EPERM || reason == EACCES || reason == EBUSY || reason == EXDEV)) {
            return Outcome::useInPlace;
        }
        throw failure("replace", reason);
    }
    flushFolder(place, failure);
    return Outcome::replaced;
}

// The descriptor N when place is "N" in this process's own /proc/self/fd
// and N is open here, else -1.
int ownDescriptor(const Place& place) {
    if (place.name.empty() || place.name.size() > 9 ||
        place.name.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    struct stat folder {};
    struct stat ours {};
    if (::fstat(place.folder.get(), &folder) != 0 || ::stat("/proc/self/fd", &ours) != 0 ||
        folder.st_dev != ours.st_dev || folder.st_ino != ours.st_ino) {
        return -1;
    }
    const int fd = std::stoi(place.name);
    return ::fcntl(fd, F_GETFD) >= 0 ? fd : -1;
}

// Opens the existing regular file for writing in place, for reading too
// where the user may; returns the descriptor and whether it reads.
std::pair<Descriptor, bool> openForOverwrite(int folder, const char* name, const Failure& failure) {
    const int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    Descriptor fd(::openat(folder, name, O_RDWR | flags));
    if (fd) {
        return {std::move(fd), true};
    }
    fd = Descriptor(::openat(folder, name, O_WRONLY | flags));
    if (!fd) {
        throw failure("write", errno);
    }
    return {std::move(fd), false};
}

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun) {
    const Failure failure(path, noun);
    Place place = locate(path, failure);

    if (place.throughProc) {
        // One of this process's own descriptors (/proc/self/fd/N, and so
        // /dev/stdout): written to the descriptor itself, at its own
        // position, as a pipe would be.  Reopening it would start a regular
        // file afresh at offset 0, under what the process already wrote
        // there and what it writes next.
        if (const int fd = ownDescriptor(place); fd >= 0) {
            if (const int reason = writeAll(fd, contents); reason != 0) {
                throw failure("write", reason);
            }
            return;
        }
        // Anything else under /proc: as the shell opens it.
        const int flags = O_NOCTTY | O_CLOEXEC;
        Descriptor fd(::open(path.c_str(), O_RDWR | flags));
        bool readable = static_cast<bool>(fd);
        if (!fd) {
            fd = Descriptor(::open(path.c_str(), O_WRONLY | flags));
        }
        if (!fd) {
            throw failure("open", errno);
        }
        overwriteInPlace(std::move(fd), readable, contents, failure);
        return;
    }

    if (!place.exists) {
        replaceByRename(place, contents, std::nullopt, failure);
        return;
    }
    if (S_ISDIR(place.info.st_mode)) {
        throw failure("replace", EISDIR);
    }
    if (!S_ISREG(place.info.st_mode)) {
        Descriptor fd(::openat(place.folder.get(), place.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!fd) {
            throw failure("open", errno);
        }
        writeDirectly(std::move(fd), contents, failure);
        return;
    }

    // A regular file: only where the user may write it, as for the shell.
    struct stat folder {};
    if (::fstat(place.folder.get(), &folder) != 0) {
        throw failure("open", errno);
    }
    const bool folderWritable = ::faccessat(place.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0;
    if (::faccessat(place.folder.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
        const int reason = errno;
        throw failure("write", reason,
                      reason != EACCES ? ""
                      : folderWritable ? "the file may not be written"
                                       : "neither the file nor its folder may be written");
    }

    auto [fd, readable] = openForOverwrite(place.folder.get(), place.name.c_str(), failure);
    const uid_t user = ::geteuid();
    const bool stickyInTheWay =
        (folder.st_mode & S_ISVTX) != 0 && user != 0 && place.info.st_uid != user && folder.st_uid != user;
    const bool renameKeepsAll =
        folderWritable && !stickyInTheWay && place.info.st_nlink == 1 && !isMountPoint(place, folder);
    if (renameKeepsAll && replaceByRename(place, contents, Keep{fd.get(), place.info}, failure) == Outcome::replaced) {
        return;
    }
    overwriteInPlace(std::move(fd), readable, contents, failure);
}

}  // namespace common
