#include "replace_file.hpp"

#include "posix_io.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/limits.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <system_error>

namespace common {

void (*replaceFileBeforeWriting)() = nullptr;

namespace {

constexpr const char* taken = "another process that may rename in its folder took its new file";
constexpr const char* unflushed = "the new contents are in place, but may not survive a crash";

// "cannot <step> <subject>[: <what>]", with the system's reason.
struct Failure {
    std::string subject;  // the noun and the quoted path
    std::system_error operator()(const char* step, int reason, const std::string& what = "") const {
        const std::string text = std::string("cannot ") + step + ' ' + subject + (what.empty() ? "" : ": " + what);
        return std::system_error(reason != 0 ? reason : EIO, std::generic_category(), text);
    }
};

// How a route ended: what the run does next follows from it.
enum class Outcome {
    done,      // what the name leads to holds the contents, flushed
    inPlace,   // by rename: no new file came out like the old one or could take its name: in place, which looks again
    replaced,  // the name no longer leads to the file the run found there: it starts over at the name
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder` (a link followed with `follow` 0) is `file`, with a link left (one that a rename
// replaces shows there for an instant with none), and where asked unchanged (chmod, chown, setfacl, link, write).
bool names(int folder, const std::string& name, const struct stat& file, int follow = AT_SYMLINK_NOFOLLOW,
           bool unchanged = false) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, follow) == 0 && sameFile(now, file) && now.st_nlink > 0 &&
           (!unchanged || (now.st_ctim.tv_sec == file.st_ctim.tv_sec && now.st_ctim.tv_nsec == file.st_ctim.tv_nsec));
}

// fsync; 0 where the file has no flush (devices, pipes, some /proc files).
int flush(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

// Refuses an end past the file-size limit (ulimit -f) before a write that SIGXFSZ would end part-way.
void checkRoom(std::uint64_t end, const Failure& failure) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) {
        throw failure("write", EFBIG);
    }
}

// Calls take(name) with "<beside>.incomplete-<16 random hex digits>", cut to the name limit, while it gives EEXIST.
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

// A new file in the folder: unnamed (O_TMPFILE) when asked for and offered, else under a random name made
// exclusively, which goes with the object while it still names this file (one taken meanwhile is not the run's).
struct NewFile {
    NewFile(int in, const std::string& beside, mode_t mode, bool unnamed) : folder(in) {
        fd = Descriptor(unnamed ? ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1);
        error = fd ? 0 : unnamed ? errno : EOPNOTSUPP;
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
            error = underRandomName(folder, beside, [&](const std::string& candidate) {
                const int opened = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
                fd = Descriptor(opened);
                const int reason = fd ? 0 : errno;
                if (opened >= 0 && !fd) {  // made, but its descriptor could not be moved above 2
                    ::unlinkat(folder, candidate.c_str(), 0);
                }
                name = fd ? candidate : "";
                return reason;
            });
        }
        ::fstat(fd.get(), &status);  // without a file it fails, and no name is its
    }
    ~NewFile() {
        if (!name.empty() && names(folder, name, status)) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    // Links the unnamed file in as `as`, never over a name: by its descriptor, else through /proc; else ENOENT.
    int link(const std::string& as) const {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        const bool linked =
            ::linkat(fd.get(), "", folder, as.c_str(), AT_EMPTY_PATH) == 0 ||
            (errno == ENOENT && ::linkat(AT_FDCWD, self.c_str(), folder, as.c_str(), AT_SYMLINK_FOLLOW) == 0);
        return linked ? 0 : errno;
    }
    // Renames the named file to `to`: over it, else only where none stands (or links it, which never replaces).
    int rename(const std::string& to, bool over) const {
        const int moved = over ? ::renameat(folder, name.c_str(), folder, to.c_str())
                               : ::renameat2(folder, name.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
        return moved == 0 || (!over && errno == EINVAL && ::linkat(folder, name.c_str(), folder, to.c_str(), 0) == 0)
                   ? 0
                   : errno;
    }
    int folder;
    Descriptor fd;
    std::string name;
    int error = 0;          // why it could not be made
    struct stat status {};  // once made
};

// The extended attributes this process can see on fd, with their values; false where they cannot be read.
bool attributesOf(int fd, std::map<std::string, std::string>& into) {
    std::string list(XATTR_LIST_MAX, '\0');
    const ssize_t size = ::flistxattr(fd, list.data(), list.size());
    into.clear();
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at += std::strlen(&list[at]) + 1) {
        std::string value(XATTR_SIZE_MAX, '\0');
        const ssize_t length = ::fgetxattr(fd, &list[at], value.data(), value.size());
        if (length < 0) {
            return false;
        }
        into[&list[at]] = value.substr(0, static_cast<std::size_t>(length));
    }
    return size >= 0 || errno == ENOTSUP;
}

// Makes the new file like the old (open on `old`) in owner, group, extended attributes (the access ACL among
// them) and, last, mode, and reads it back: whether it and the inode flags came out equal.  A file that a write
// strips (set-user-ID, set-group-ID, capabilities) is not made like.
bool madeLike(int made, int old, const struct stat& file) {
    std::map<std::string, std::string> wanted;
    std::map<std::string, std::string> given;
    if ((file.st_mode & (S_ISUID | S_ISGID)) != 0 || !attributesOf(old, wanted) ||
        wanted.count("security.capability") != 0 || !attributesOf(made, given) ||
        ::fchown(made, file.st_uid, file.st_gid) != 0) {
        return false;
    }
    for (const auto& [name, value] : given) {  // what the kernel refuses here shows when it is read back
        if (wanted.count(name) == 0) {
            ::fremovexattr(made, name.c_str());
        }
    }
    for (const auto& [name, value] : wanted) {
        ::fsetxattr(made, name.c_str(), value.data(), value.size(), 0);
    }
    ::fchmod(made, file.st_mode & 07777);
    int flags[2] = {0, 0};  // the old file's and the new one's, where the file system keeps them
    ::ioctl(old, FS_IOC_GETFLAGS, &flags[0]), ::ioctl(made, FS_IOC_GETFLAGS, &flags[1]);
    struct stat now {};
    return ::fstat(made, &now) == 0 && now.st_uid == file.st_uid && now.st_gid == file.st_gid &&
           (now.st_mode & 07777) == (file.st_mode & 07777) && attributesOf(made, given) && given == wanted &&
           ((flags[0] ^ flags[1]) & FS_FL_USER_MODIFIABLE) == 0;
}

// By rename: a new file, flushed, takes the old file's name (open on `old`, `file` its status) once made like it,
// while the name is that file unchanged, or without `old` an absent name while none appeared; its temporary name
// is seen to be it just before the rename, the name just after.  An unnamed one it cannot link is made anew, named;
// one that cannot be made, or be filled for want of room, sends an old file in place; any other failure stops it.
Outcome byRename(int folder, const std::string& name, std::string_view contents, int old, const struct stat& file,
                 const Failure& failure, bool unnamed = true) {
    NewFile made(folder, name, old < 0 ? 0666 : 0600, unnamed);
    int reason = made.fd ? writeAll(made.fd.get(), contents) : made.error;
    if (reason != 0 && (old < 0 || (made.fd && reason != ENOSPC && reason != EDQUOT && reason != EFBIG))) {
        throw failure(made.fd ? "write" : "create", reason,
                      !made.fd && reason == EACCES ? "its folder may not be written" : "");
    }
    if (reason != 0 || (old >= 0 && !madeLike(made.fd.get(), old, file))) {
        return Outcome::inPlace;
    }
    if ((reason = flush(made.fd.get())) != 0) {
        throw failure("flush", reason);  // the new file goes with `made`; nothing else changed
    }
    if (made.name.empty()) {  // a new name at once; an old one from a temporary name
        reason = old < 0 ? made.link(name) : underRandomName(folder, name, [&](const std::string& temporary) {
            const int linked = made.link(temporary);
            made.name = linked == 0 ? temporary : "";
            return linked;
        });
        if (reason == ENOENT) {
            return byRename(folder, name, contents, old, file, failure, false);
        }
    }
    if (reason == 0 && !made.name.empty()) {
        if (old >= 0 && !names(folder, name, file, AT_SYMLINK_NOFOLLOW, true)) {
            return Outcome::inPlace;
        }
        if (!names(folder, made.name, made.status) ||
            ((reason = made.rename(name, old >= 0)) != 0 && !names(folder, made.name, made.status))) {
            throw failure("replace", ECANCELED, taken);
        }
    }
    if (reason != 0) {  // a name that appeared is opened as any other
        return old >= 0 ? Outcome::inPlace : reason == EEXIST ? Outcome::replaced : throw failure("create", reason);
    }
    // At the name; else another rename replaced it there (it has no link left), or it was taken.
    if (struct stat now{}; !names(folder, name, made.status)) {
        return ::fstat(made.fd.get(), &now) == 0 && now.st_nlink == 0 ? Outcome::replaced
                                                                      : throw failure("replace", ECANCELED, taken);
    }
    // A folder opened as a path (it may not be read) is flushed with its whole file system.
    const bool asPath = (::fcntl(folder, F_GETFL) & O_PATH) != 0;
    if ((reason = !asPath ? flush(folder) : ::syncfs(made.fd.get()) == 0 ? 0 : errno) != 0) {
        throw failure("flush the folder of", reason, unflushed);
    }
    return Outcome::done;
}

// In place, while the name leads to the file (before the write and after), keeping what it overwrites to put back.
Outcome overwriteInPlace(int folder, const std::string& name, Descriptor fd, const struct stat& old,
                         std::string_view contents, const Failure& failure) {
    // Read through the name opened again, where it may be read, once seen to be the very file.
    std::string kept(std::min(contents.size(), static_cast<std::size_t>(old.st_size)), '\0');
    std::size_t got = 0;
    struct stat reached {};
    const Descriptor reader(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (reader ? ::fstat(reader.get(), &reached) != 0 || !sameFile(reached, old) || reached.st_nlink == 0
               : !names(folder, name, old, 0)) {
        return Outcome::replaced;
    }
    const bool keptAll =
        reader && readAllAt(reader.get(), kept.data(), kept.size(), -1, got) == 0 && got == kept.size();
    // Flushed before the old tail is cut, so that until the cut every old byte is in the file or kept.
    std::size_t written = 0;
    int reason = writeAll(fd.get(), contents, written);
    const char* step = reason == 0 && (reason = flush(fd.get())) != 0 ? "flush" : "write";
    struct stat now = old;  // the size now: a file another run in place cut shorter meanwhile is not lengthened
    if (reason == 0 && (::fstat(fd.get(), &now), static_cast<off_t>(contents.size()) < now.st_size) &&
        ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
        reason = errno;
    } else if (reason == 0) {
        if ((reason = flush(fd.get())) != 0 || (reason = fd.close()) != 0) {
            throw failure("flush", reason, unflushed);
        }
        return names(folder, name, old, 0) ? Outcome::done : Outcome::replaced;
    }
    const std::string_view back = std::string_view(kept).substr(0, std::min(written, kept.size()));
    const struct timespec times[2] = {old.st_atim, old.st_mtim};  // put back where this user may set them
    if (written > 0 &&
        (!keptAll || ::lseek(fd.get(), 0, SEEK_SET) != 0 || writeAll(fd.get(), back) != 0 ||
         ::ftruncate(fd.get(), old.st_size) != 0 || (::futimens(fd.get(), times), flush(fd.get())) != 0)) {
        throw failure(step, reason,
                      keptAll ? "its old contents could not be put back, so it may now be damaged"
                              : "it could not be read beforehand, so it may now be damaged");
    }
    throw failure(step, reason);
}

// Descriptor 1 or 2 where it is open for writing on `file`, else fd, open on it.
int ownOutput(const struct stat& file, int fd) {
    for (const int own : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        const int mode = ::fcntl(own, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && ::fstat(own, &info) == 0 && sameFile(info, file)) {
            return own;
        }
    }
    return fd;
}

// The name as it stands, looked at, opened as `>` opens it and written by the route it calls for; `locked`: in
// an append-only or immutable folder, which keeps every name, or once another process replaced the file, so
// that the file the name holds is written in place and a new name too is made by the open, as `>` makes it.
Outcome replaceOnce(int folder, const std::string& name, bool locked, std::string_view contents,
                    const Failure& failure) {
    // The limit, for an absent name or a dangling link's target that the open would make.
    struct stat file {};
    const bool known = ::fstatat(folder, name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
    const bool absent = !known && errno == ENOENT;
    const bool regular = known && S_ISREG(file.st_mode);
    if (absent || (S_ISLNK(file.st_mode) && ::fstatat(folder, name.c_str(), &file, 0) != 0 && errno == ENOENT)) {
        checkRoom(contents.size(), failure);
    }
    if (absent && !locked) {
        return byRename(folder, name, contents, -1, file, failure);
    }
    Descriptor fd(retryOnInterrupt(
        [&] { return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); }));
    const int refused = fd ? 0 : errno;
    if (refused == EACCES && regular && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
        throw failure("write", refused,
                      ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0
                          ? "the file may not be written"
                          : "neither the file nor its folder may be written");
    }
    if (!fd || ::fstat(fd.get(), &file) != 0) {
        throw failure(refused == EISDIR ? "replace" : "open", fd ? errno : refused);
    }
    // The limit binds regular files only, from where they are written.
    const int own = ownOutput(file, fd.get());
    const off_t from = (::fcntl(own, F_GETFL) & O_APPEND) != 0 ? file.st_size : ::lseek(own, 0, SEEK_CUR);
    checkRoom(S_ISREG(file.st_mode) ? static_cast<std::uint64_t>(std::max<off_t>(from, 0)) + contents.size() : 0,
              failure);
    const bool renamable = !locked && S_ISREG(file.st_mode) && file.st_nlink == 1 && names(folder, name, file);
    if (replaceFileBeforeWriting != nullptr) {
        replaceFileBeforeWriting();
    }
    if (own != fd.get() || !S_ISREG(file.st_mode)) {  // directly, at its position
        if (int reason = writeAll(own, contents); reason != 0 || (reason = flush(own)) != 0) {
            throw failure("write", reason);
        }
        return Outcome::done;
    }
    const Outcome renamed = renamable ? byRename(folder, name, contents, fd.get(), file, failure) : Outcome::inPlace;
    return renamed != Outcome::inPlace ? renamed
                                       : overwriteInPlace(folder, name, std::move(fd), file, contents, failure);
}

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun) {
    std::ostringstream subject;
    subject << noun << ' ' << path;
    const Failure failure{subject.str()};
    const std::string name = path.filename().native();
    const std::string folderPart = path.has_parent_path() ? path.parent_path().native() : ".";
    if (path.empty() || name.empty() || name == "." || name == "..") {
        throw failure(path.empty() ? "open" : "replace", path.empty() ? ENOENT : EISDIR);
    }
    // Opened for reading, to be flushed; as a path only where it may not be read.
    Descriptor folder(::open(folderPart.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder &&
        (errno != EACCES || !(folder = Descriptor(::open(folderPart.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))))) {
        throw failure("open", errno);
    }
    struct statx dir {};
    const bool locked = ::statx(folder.get(), "", AT_EMPTY_PATH, 0, &dir) != 0 ||
                        (dir.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
    // A file that another process replaced during the run: once more, into what the name then holds, as `>` would.
    if (replaceOnce(folder.get(), name, locked, contents, failure) == Outcome::replaced &&
        replaceOnce(folder.get(), name, true, contents, failure) == Outcome::replaced) {
        throw failure("write", EAGAIN, "another process replaced the file during the run");
    }
}

}  // namespace common
