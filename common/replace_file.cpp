#include "replace_file.hpp"

#include "posix_io.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

namespace common {

void (*replaceFileBeforeWriting)() = nullptr;

namespace {

constexpr const char* unflushed = "the new contents are in place, but may not survive a crash";

// "cannot <step> <subject>[: <what>]", with the system's reason.
struct Failure {
    std::string subject;  // the noun and the quoted path
    std::system_error operator()(const char* step, int reason, const std::string& what = "") const {
        const std::string text = std::string("cannot ") + step + ' ' + subject + (what.empty() ? "" : ": " + what);
        return std::system_error(reason != 0 ? reason : EIO, std::generic_category(), text);
    }
};

// Whether `name` in `folder`, not followed if it is a link, is `file`.
bool stillNames(int folder, const std::string& name, const struct stat& file) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == file.st_dev &&
           now.st_ino == file.st_ino;
}

// The kernel's own link to the file open on fd, whatever became of its name.
std::string self(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// fsync; 0 where the file has no flush (devices, pipes, some /proc files).
int flush(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

void flushFolder(int folder, const Failure& failure) {
    // A folder that may be written but not read cannot be opened to flush.
    const Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (const int reason = readable ? flush(readable.get()) : 0; reason != 0) {
        throw failure("flush the folder of", reason, unflushed);
    }
}

// Refuses, before anything is written, an end past the file-size limit
// (ulimit -f) and, given a folder, a new file larger than its free space.
void checkRoom(std::uint64_t end, const Failure& failure, int folder = -1) {
    rlimit limit{};
    struct statvfs space {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) {
        throw failure("write", EFBIG);
    }
    if (folder >= 0 && ::fstatvfs(folder, &space) == 0 && space.f_blocks > 0 &&
        end > (::geteuid() == 0 ? space.f_bfree : space.f_bavail) * space.f_frsize) {
        throw failure("write", ENOSPC);
    }
}

// Calls take(name) with "<beside>.incomplete-<16 random hex digits>" (cut
// to the folder's name limit) until it gives anything but EEXIST.
template <typename Take>
int underRandomName(int folder, const std::string& beside, Take take) {
    std::random_device entropy;
    const long limit = ::fpathconf(folder, _PC_NAME_MAX);
    int reason = EEXIST;
    for (int attempt = 0; attempt < 100 && reason == EEXIST; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".incomplete-%08x%08x", entropy(), entropy());
        reason = take(beside.substr(0, static_cast<std::size_t>(limit > 0 ? limit : 255) - 28) + suffix);
    }
    return reason;
}

// A new file in the folder: unnamed (O_TMPFILE) where the file system offers
// that, else under a random name made exclusively; `error` tells why it
// could not be made.  The name it still has when it goes is removed.
struct NewFile {
    NewFile(int in, const std::string& beside, mode_t mode) : folder(in) {
        fd = Descriptor(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
        error = fd ? 0 : errno;
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
            error = underRandomName(folder, beside, [&](const std::string& candidate) {
                fd = Descriptor(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
                name = fd ? candidate : "";
                return fd ? 0 : errno;
            });
        }
    }
    ~NewFile() {
        if (!name.empty()) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    // Links the unnamed file in under `as`; never replaces a name.
    int link(const std::string& as) const {
        return ::linkat(AT_FDCWD, self(fd.get()).c_str(), folder, as.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    }
    int folder;
    Descriptor fd;
    std::string name;
    int error = 0;
};

int fill(int fd, std::string_view contents) { return writeAll(fd, contents) != 0 || ::fsync(fd) != 0 ? errno : 0; }

// A new name, added whole by a link or an exclusive rename; false if one appeared.
bool createNew(int folder, const std::string& name, std::string_view contents, const Failure& failure) {
    checkRoom(contents.size(), failure, folder);
    NewFile made(folder, name, 0666);
    if (made.error != 0) {
        throw failure("create", made.error, made.error == EACCES ? "its folder may not be written" : "");
    }
    int reason = fill(made.fd.get(), contents);
    if (reason == 0 && made.name.empty()) {
        reason = made.link(name);
    } else if (reason == 0 && ::renameat2(folder, made.name.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        made.name.clear();
    } else if (reason == 0 && (reason = errno) == EINVAL) {  // no RENAME_NOREPLACE: a link never replaces either
        reason = ::linkat(folder, made.name.c_str(), folder, name.c_str(), 0) == 0 ? 0 : errno;
    }
    if (reason == EEXIST) {
        return false;
    }
    if (reason != 0) {
        throw failure("write", reason);
    }
    flushFolder(folder, failure);
    return true;
}

// The one choice of route (the header's predicate), made on the descriptor.
bool isPlain(int folder, const std::string& name, int fd, const struct stat& file) {
    const ssize_t attributes = ::flistxattr(fd, nullptr, 0);
    const bool noAttributes = attributes == 0 || (attributes < 0 && errno == ENOTSUP);
    struct statx dir {};
    struct statx opened {};
    int flags = 0;
    return ::statx(folder, "", AT_EMPTY_PATH, STATX_MODE | STATX_GID, &dir) == 0 &&
           ::statx(fd, "", AT_EMPTY_PATH, STATX_MODE, &opened) == 0 && S_ISREG(file.st_mode) &&
           stillNames(folder, name, file) && file.st_nlink == 1 && file.st_uid == ::geteuid() &&
           file.st_gid == ((dir.stx_mode & S_ISGID) != 0 ? dir.stx_gid : ::getegid()) && noAttributes &&
           (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0 || (flags & FS_FL_USER_MODIFIABLE) == 0) &&
           (opened.stx_attributes & STATX_ATTR_MOUNT_ROOT) == 0 &&
           ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0 &&
           (dir.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) == 0;
}

// The rename route for the plain file at `name`; false, with nothing
// changed, where it cannot be taken.
bool replaceByRename(int folder, const std::string& name, const struct stat& file, std::string_view contents,
                     const Failure& failure) {
    NewFile made(folder, name, 0600);
    int reason = made.error;
    if (reason == 0) {
        reason = ::fchmod(made.fd.get(), file.st_mode & 07777) == 0 ? fill(made.fd.get(), contents) : errno;
    }
    if (reason == 0 && made.name.empty()) {
        reason = underRandomName(folder, name, [&](const std::string& temporary) {
            const int linked = made.link(temporary);
            made.name = linked == 0 ? temporary : "";
            return linked;
        });
    }
    if (reason != 0 || !stillNames(folder, name, file) ||
        ::renameat(folder, made.name.c_str(), folder, name.c_str()) != 0) {
        return false;
    }
    made.name.clear();
    flushFolder(folder, failure);
    return true;
}

// Waits for another run writing this file in place, for a while at most.
void takeTurns(int fd, const Failure& failure) {
    flock range{F_WRLCK, SEEK_SET, replaceFileLockOffset, 1, 0};
    const auto start = std::chrono::steady_clock::now();
    while (::fcntl(fd, F_OFD_SETLK, &range) != 0 && (errno == EAGAIN || errno == EACCES || errno == EINTR)) {
        if (std::chrono::steady_clock::now() - start > replaceFileLockPatience) {
            writeAll(STDERR_FILENO, failure.subject + ": another process has held the lock on it for " +
                                        std::to_string(replaceFileLockPatience.count()) +
                                        " s; writing it all the same\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void overwriteInPlace(Descriptor fd, std::string_view contents, const Failure& failure) {
    takeTurns(fd.get(), failure);
    struct stat old {};
    if (::fstat(fd.get(), &old) != 0) {
        throw failure("write", errno);
    }
    std::string kept(std::min(contents.size(), static_cast<std::size_t>(old.st_size)), '\0');
    std::size_t got = 0;
    const Descriptor reader(::open(self(fd.get()).c_str(), O_RDONLY | O_CLOEXEC));
    const bool keptAll =
        reader && readAllAt(reader.get(), kept.data(), kept.size(), -1, got) == 0 && got == kept.size();

    // Flushed before the old tail is cut, so that until the cut every old
    // byte is in the file or kept.
    std::size_t written = 0;
    int reason = writeAll(fd.get(), contents, written);
    const char* step = reason == 0 && (reason = flush(fd.get())) != 0 ? "flush" : "write";
    if (reason == 0 && static_cast<off_t>(contents.size()) < old.st_size &&
        ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
        reason = errno;
    } else if (reason == 0 && ((reason = flush(fd.get())) != 0 || (reason = fd.close()) != 0)) {
        throw failure("flush", reason, unflushed);
    }
    if (reason == 0) {
        return;
    }
    const Descriptor writer(keptAll ? ::open(self(fd.get()).c_str(), O_WRONLY | O_CLOEXEC) : -1);
    const std::string_view back = std::string_view(kept).substr(0, std::min(written, kept.size()));
    const struct timespec times[2] = {old.st_atim, old.st_mtim};  // put back where this user may set them
    if (written > 0 && (!writer || writeAll(writer.get(), back) != 0 || ::ftruncate(writer.get(), old.st_size) != 0 ||
                        (::futimens(writer.get(), times), flush(writer.get())) != 0)) {
        throw failure(step, reason,
                      keptAll ? "its old contents could not be put back, so it may now be damaged"
                              : "it could not be read beforehand, so it may now be damaged");
    }
    throw failure(step, reason);
}

// Devices, pipes, terminals, and this process's own output at its position.
void writeDirectly(int fd, const struct stat& file, std::string_view contents, const Failure& failure) {
    if (S_ISREG(file.st_mode)) {
        const off_t position = (::fcntl(fd, F_GETFL) & O_APPEND) != 0 ? file.st_size : ::lseek(fd, 0, SEEK_CUR);
        checkRoom(static_cast<std::uint64_t>(std::max<off_t>(position, 0)) + contents.size(), failure);
    }
    int reason = writeAll(fd, contents);
    if (reason != 0 || (reason = flush(fd)) != 0) {
        throw failure("write", reason);
    }
}

// Descriptor 1 or 2 when it is open for writing on `file`, else -1.
int ownOutput(int fd, const struct stat& file) {
    for (const int own : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        const int mode = own == fd ? -1 : ::fcntl(own, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && ::fstat(own, &info) == 0 && info.st_dev == file.st_dev &&
            info.st_ino == file.st_ino) {
            return own;
        }
    }
    return -1;
}

// Opens what stands at `name` as `>` does, or says why it cannot be.
Descriptor openExisting(int folder, const std::string& name, std::size_t size, const Failure& failure) {
    struct stat entry {};
    struct stat reached {};
    const bool known = ::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISLNK(entry.st_mode) && ::fstatat(folder, name.c_str(), &reached, 0) != 0 && errno == ENOENT) {
        // The open will create the file the link names, in a folder that
        // only the kernel's walk knows, so only the limit is checked here.
        checkRoom(size, failure);
    }
    Descriptor fd(retryOnInterrupt(
        [&] { return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); }));
    const int reason = errno;
    if (!fd && reason == EACCES && known && S_ISREG(entry.st_mode) &&
        ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
        throw failure("write", reason,
                      ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0
                          ? "the file may not be written"
                          : "neither the file nor its folder may be written");
    }
    if (!fd) {
        throw failure(reason == EISDIR ? "replace" : "open", reason);
    }
    return fd;
}

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun) {
    std::ostringstream subject;
    subject << noun << ' ' << path;
    const Failure failure{subject.str()};
    const std::string name = path.filename().native();
    const std::string folderPart = path.has_parent_path() ? path.parent_path().native() : ".";
    if (name.empty() || name == "." || name == "..") {
        throw failure("replace", EISDIR);
    }
    const Descriptor folder(::open(folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) {
        throw failure("open", errno);
    }
    struct stat file {};
    if (::fstatat(folder.get(), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
        createNew(folder.get(), name, contents, failure)) {
        return;  // other errors are the open's to report
    }
    Descriptor fd = openExisting(folder.get(), name, contents.size(), failure);
    if (::fstat(fd.get(), &file) != 0) {
        throw failure("open", errno);
    }
    const int own = ownOutput(fd.get(), file);
    checkRoom(S_ISREG(file.st_mode) ? contents.size() : 0, failure);  // the limit binds regular files only
    const bool plain = own < 0 && isPlain(folder.get(), name, fd.get(), file);
    if (replaceFileBeforeWriting != nullptr) {
        replaceFileBeforeWriting();
    }
    if (own >= 0 || !S_ISREG(file.st_mode)) {
        writeDirectly(own >= 0 ? own : fd.get(), file, contents, failure);
    } else if (!plain || !replaceByRename(folder.get(), name, file, contents, failure)) {
        overwriteInPlace(std::move(fd), contents, failure);
    }
}

}  // namespace common
