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

constexpr const char* unflushed = "the new contents are in place, but may not survive a crash";
constexpr const char* taken = "another process that may rename in its folder took its new file";

// "cannot <step> <subject>[: <what>]", with the system's reason.
struct Failure {
    std::string subject;  // the noun and the quoted path
    std::system_error operator()(const char* step, int reason, const std::string& what = "") const {
        const std::string text = std::string("cannot ") + step + ' ' + subject + (what.empty() ? "" : ": " + what);
        return std::system_error(reason != 0 ? reason : EIO, std::generic_category(), text);
    }
};

// What a route did, or why it gave up, which decides the next step.
enum class Outcome {
    renamed,       // the name holds the new file, whose folder is still to be flushed
    written,       // what the name leads to holds the contents
    inPlace,       // no new file came out like the old one, or could be filled or renamed over it: in place
    nameAppeared,  // for an absent name: another process made it meanwhile, to be opened as any other
    replaced,      // the name no longer leads to the file written: the run starts over at the name
};

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether `name` in `folder`, a link followed only where asked, is the very
// file open on fd, with a link left (a file that a rename is replacing can
// still be seen at its name for an instant, with none).
bool holds(int folder, const std::string& name, int fd, bool follow = false) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::fstatat(folder, name.c_str(), &named, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
           sameFile(open, named) && named.st_nlink > 0;
}

// Whether `name` in `folder`, not followed if it is a link, is `file`, not
// changed since (a chmod, chown, setfacl, link or write changes its ctime).
bool stillNames(int folder, const std::string& name, const struct stat& file) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, file) &&
           now.st_ctim.tv_sec == file.st_ctim.tv_sec && now.st_ctim.tv_nsec == file.st_ctim.tv_nsec;
}

// fsync; 0 where the file has no flush (devices, pipes, some /proc files).
int flush(int fd) { return ::fsync(fd) == 0 || errno == EINVAL ? 0 : errno; }

// Only a folder opened as a path (it may not be read) goes unflushed.
void flushFolder(int folder, const Failure& failure) {
    if (const int reason = (::fcntl(folder, F_GETFL) & O_PATH) != 0 ? 0 : flush(folder); reason != 0) {
        throw failure("flush the folder of", reason, unflushed);
    }
}

// Refuses an end past the file-size limit (ulimit -f) before a write that SIGXFSZ would end part-way.
void checkRoom(std::uint64_t end, const Failure& failure) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && end > limit.rlim_cur) {
        throw failure("write", EFBIG);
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

// A new file in the folder: unnamed (O_TMPFILE) when asked for and offered,
// else under a random name made exclusively, which goes with the object
// while it still is this file (one taken meanwhile is not this run's).
struct NewFile {
    NewFile(int in, const std::string& beside, mode_t mode, bool unnamed) : folder(in) {
        fd = Descriptor(unnamed ? ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode) : -1);
        error = fd ? 0 : unnamed ? errno : EOPNOTSUPP;
        if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) {
            error = underRandomName(folder, beside, [&](const std::string& candidate) {
                fd = Descriptor(::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
                name = fd ? candidate : "";
                return fd ? 0 : errno;
            });
        }
    }
    ~NewFile() {
        if (!name.empty() && holds(folder, name, fd.get())) {
            ::unlinkat(folder, name.c_str(), 0);
        }
    }
    // Links the unnamed file in as `as`, never over a name: by its descriptor
    // where the kernel allows, else through /proc; ENOENT where neither can.
    int link(const std::string& as) const {
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        return ::linkat(fd.get(), "", folder, as.c_str(), AT_EMPTY_PATH) == 0 ||
                       (errno == ENOENT && ::linkat(AT_FDCWD, self.c_str(), folder, as.c_str(), AT_SYMLINK_FOLLOW) == 0)
                   ? 0
                   : errno;
    }
    // Renames the named file over `to`, or without `over` only where no `to`
    // stands (without RENAME_NOREPLACE, a link that never replaces either).
    int rename(const std::string& to, bool over) const {
        if (over) {
            return ::renameat(folder, name.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
        }
        if (::renameat2(folder, name.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) {
            return 0;
        }
        return errno != EINVAL ? errno : ::linkat(folder, name.c_str(), folder, to.c_str(), 0) == 0 ? 0 : errno;
    }
    int folder;
    Descriptor fd;
    std::string name;
    int error = 0;  // why it could not be made
};

// The extended attributes this process can see on fd, with their values;
// false where they cannot be read.
bool attributesOf(int fd, std::map<std::string, std::string>& into) {
    std::string names(XATTR_LIST_MAX, '\0');
    const ssize_t size = ::flistxattr(fd, names.data(), names.size());
    into.clear();
    for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at += std::strlen(&names[at]) + 1) {
        std::string value(XATTR_SIZE_MAX, '\0');
        const ssize_t length = ::fgetxattr(fd, &names[at], value.data(), value.size());
        if (length < 0) {
            return false;
        }
        into[&names[at]] = value.substr(0, static_cast<std::size_t>(length));
    }
    return size >= 0 || errno == ENOTSUP;
}

// Makes the new file like the old (open on `old`) in what a reader's access
// depends on: owner, group, extended attributes (the access ACL among them),
// the permission bits last, since the others touch the mode; then reads it
// back: whether it and the inode flags came out equal, whatever the folder,
// mount or a security module gave or refused.  A file that a write strips
// (set-user-ID, set-group-ID, capabilities) is left to the kernel's write.
bool madeLike(int made, int old, const struct stat& file) {
    std::map<std::string, std::string> wanted;
    std::map<std::string, std::string> given;
    if ((file.st_mode & (S_ISUID | S_ISGID)) != 0 || !attributesOf(old, wanted) ||
        wanted.count("security.capability") != 0 || !attributesOf(made, given) ||
        ::fchown(made, file.st_uid, file.st_gid) != 0) {
        return false;
    }
    // What the kernel refuses of the steps below shows when the file is read back.
    for (const auto& [name, value] : given) {
        if (wanted.count(name) == 0) {
            ::fremovexattr(made, name.c_str());
        }
    }
    for (const auto& [name, value] : wanted) {
        ::fsetxattr(made, name.c_str(), value.data(), value.size(), 0);
    }
    ::fchmod(made, file.st_mode & 07777);
    int flags[2] = {0, 0};  // the old file's and the new one's, where the file system keeps them
    ::ioctl(old, FS_IOC_GETFLAGS, &flags[0]);
    ::ioctl(made, FS_IOC_GETFLAGS, &flags[1]);
    struct stat now {};
    return ::fstat(made, &now) == 0 && now.st_uid == file.st_uid && now.st_gid == file.st_gid &&
           (now.st_mode & 07777) == (file.st_mode & 07777) && attributesOf(made, given) && given == wanted &&
           ((flags[0] ^ flags[1]) & FS_FL_USER_MODIFIABLE) == 0;
}

// The route by rename: a new file takes the old file's name (open on `old`,
// `file` its status) once it came out like it, while the name still is that
// file, unchanged; without `old`, an absent name while no other appeared.
// Its temporary name is seen to be still the new file just before the
// rename, and the name just after.  For an absent name a new file that
// cannot be made or written is reported; for any, one that cannot be
// flushed.  An unnamed one that cannot be linked is made again, named.
Outcome byRename(int folder, const std::string& name, std::string_view contents, int old, const struct stat& file,
                 const Failure& failure, bool unnamed = true) {
    NewFile made(folder, name, old < 0 ? 0666 : 0600, unnamed);
    if (!made.fd && old < 0) {
        throw failure("create", made.error, made.error == EACCES ? "its folder may not be written" : "");
    }
    int reason = made.fd ? writeAll(made.fd.get(), contents) : made.error;
    if (reason != 0 && old < 0) {
        throw failure("write", reason);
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
        if (old >= 0 && !stillNames(folder, name, file)) {
            return Outcome::inPlace;  // which looks again whether the name still leads to the old file
        }
        if (!holds(folder, made.name, made.fd.get()) ||
            ((reason = made.rename(name, old >= 0)) != 0 && !holds(folder, made.name, made.fd.get()))) {
            throw failure("replace", ECANCELED, taken);
        }
    }
    if (reason != 0) {
        if (old < 0 && reason != EEXIST) {
            throw failure("write", reason);
        }
        return old < 0 ? Outcome::nameAppeared : Outcome::inPlace;
    }
    // The new file at the name; else replaced there by another rename (it has no link left), or taken.
    struct stat now {};
    if (holds(folder, name, made.fd.get())) {
        return Outcome::renamed;
    }
    if (::fstat(made.fd.get(), &now) != 0 || now.st_nlink != 0) {
        throw failure("replace", ECANCELED, taken);
    }
    return Outcome::replaced;
}

// In place, through the descriptor, only while the name still leads to its
// file, before the write and after: the bytes to be overwritten are kept
// and put back if the write fails.
Outcome overwriteInPlace(int folder, const std::string& name, Descriptor fd, const struct stat& old,
                         std::string_view contents, const Failure& failure) {
    if (!holds(folder, name, fd.get(), true)) {
        return Outcome::replaced;
    }
    // Read through the name opened again, once it is seen to be the very file.
    std::string kept(std::min(contents.size(), static_cast<std::size_t>(old.st_size)), '\0');
    std::size_t got = 0;
    struct stat reached {};
    const Descriptor reader(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    const bool keptAll = reader && ::fstat(reader.get(), &reached) == 0 && sameFile(reached, old) &&
                         readAllAt(reader.get(), kept.data(), kept.size(), -1, got) == 0 && got == kept.size();
    // Flushed before the old tail is cut, so that until the cut every old
    // byte is in the file or kept.
    std::size_t written = 0;
    int reason = writeAll(fd.get(), contents, written);
    const char* step = reason == 0 && (reason = flush(fd.get())) != 0 ? "flush" : "write";
    if (reason == 0 && static_cast<off_t>(contents.size()) < old.st_size &&
        ::ftruncate(fd.get(), static_cast<off_t>(contents.size())) != 0) {
        reason = errno;
    } else if (reason == 0) {
        const bool stayed = holds(folder, name, fd.get(), true);
        if ((reason = flush(fd.get())) != 0 || (reason = fd.close()) != 0) {
            throw failure("flush", reason, unflushed);
        }
        return stayed ? Outcome::written : Outcome::replaced;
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
int ownOutput(const struct stat& file) {
    for (const int own : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat info {};
        const int mode = ::fcntl(own, F_GETFL);
        if (mode >= 0 && (mode & O_ACCMODE) != O_RDONLY && ::fstat(own, &info) == 0 && sameFile(info, file)) {
            return own;
        }
    }
    return -1;
}

// Opens what stands at `name` as `>` does, or says why it cannot be.
Descriptor openExisting(int folder, const std::string& name, bool regular, const Failure& failure) {
    Descriptor fd(retryOnInterrupt(
        [&] { return ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666); }));
    const int reason = errno;
    if (!fd && reason == EACCES && regular && ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) != 0) {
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

// The name as it stands now, looked at, opened and written by the route it
// calls for; `locked`: in an append-only or immutable folder, which keeps
// every name, so that a new name too is made by the open, as > makes it.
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
    if (const Outcome made =
            absent && !locked ? byRename(folder, name, contents, -1, file, failure) : Outcome::nameAppeared;
        made != Outcome::nameAppeared) {
        return made;
    }
    Descriptor fd = openExisting(folder, name, regular, failure);
    if (::fstat(fd.get(), &file) != 0) {
        throw failure("open", errno);
    }
    const int own = ownOutput(file);
    checkRoom(S_ISREG(file.st_mode) ? contents.size() : 0, failure);  // the limit binds regular files only
    const bool renamable = !locked && S_ISREG(file.st_mode) && file.st_nlink == 1 && stillNames(folder, name, file);
    if (replaceFileBeforeWriting != nullptr) {
        replaceFileBeforeWriting();
    }
    if (own >= 0 || !S_ISREG(file.st_mode)) {
        writeDirectly(own >= 0 ? own : fd.get(), file, contents, failure);
        return Outcome::written;
    }
    if (const Outcome renamed =
            renamable ? byRename(folder, name, contents, fd.get(), file, failure) : Outcome::inPlace;
        renamed != Outcome::inPlace) {
        return renamed;
    }
    return overwriteInPlace(folder, name, std::move(fd), file, contents, failure);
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
    // A file replaced by another process's rename during the run: once more, at the name as it then stands.
    for (int round = 1;; ++round) {
        const Outcome outcome = replaceOnce(folder.get(), name, locked, contents, failure);
        if (outcome == Outcome::renamed) {
            return flushFolder(folder.get(), failure);
        }
        if (outcome == Outcome::written) {
            return;
        }
        if (round == 2) {
            throw failure("write", EAGAIN, "another process replaced the file during the run");
        }
    }
}

}  // namespace common
