#include "replace_file.hpp"

#include "file_properties.hpp"
#include "file_target.hpp"
#include "posix_io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Whether renaming a new file onto the holder's name keeps all that the old
// file carries, as far as can be told before trying.
bool renameKeepsAll(const Holder& holder, const struct stat& file) {
    const uid_t user = ::geteuid();
    const bool stickyInTheWay = (holder.folderInfo.st_mode & S_ISVTX) != 0 && user != 0 && file.st_uid != user &&
                                holder.folderInfo.st_uid != user;
    return ::faccessat(holder.folder, ".", W_OK | X_OK, AT_EACCESS) == 0 && !stickyInTheWay && file.st_nlink == 1 &&
           !isMountRoot(holder.folder, holder.name, file, holder.folderInfo) && !entriesAreFixed(holder.folder);
}

// Flushes the folder's entries to the disk after a rename.  A folder that
// may be written but not read cannot be opened to flush; it is left to the
// file system.
void flushFolder(int folder, const Failure& failure) {
    Descriptor readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int reason = !readable ? errno : ::fsync(readable.get()) != 0 ? errno : 0;
    if (reason != 0 && !(reason == EACCES && !readable) && reason != EINVAL) {
        throw failure("flush the folder of", reason, newContentsInPlace);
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

    if (keep && !giveWhatItCarries(keep->file, keep->info, fd.get())) {
        return giveUp(Outcome::useInPlace);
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
        const int reason = errno;
        if (reason == EEXIST) {
            return Outcome::nameTaken;
        }
        throw failure("create", reason, reason == EACCES ? "its folder may not be written" : "");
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

// Opens the file, chooses the route and writes.
void replace(const std::filesystem::path& path, std::string_view contents, const Failure& failure) {
    // A new name can be taken by another process while the new file is
    // made; then what now stands there is opened and examined afresh.
    for (int attempt = 0; attempt < 10; ++attempt) {
        Target target = openTarget(path);
        const int folder = target.folder.get();
        if (!target.file) {
            beforeWriting();
            Outcome outcome = entriesAreFixed(folder)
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
        const std::optional<Holder> holder = holderOf(target);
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

}  // namespace

void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun) {
    const Failure failure(path, noun);
    try {
        replace(path, contents, failure);
    } catch (const Refused& refused) {
        throw failure(refused.step, refused.reason, refused.obstacle);
    }
}

}  // namespace common
