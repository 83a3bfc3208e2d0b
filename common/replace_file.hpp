// Replacing a file whole or not at all.
//
// The new contents go to a new file beside the target, named
// "<target name>.incomplete-<pid>-<n>", which is flushed to the disk and then
// renamed onto the target.  Until the rename the target is untouched; when
// any step fails the new file is removed and the target is exactly as it
// was.  A crash part-way leaves at most that one new file behind.
//
// What stays as with a plain rewrite:
//   - a symbolic link is followed: the file it names is replaced and the
//     link stays (a dangling link gets the file it names created);
//   - a replaced file keeps its permission bits; a new one gets the usual
//     0666 less the umask; a file that may not be written is not replaced
//     either;
//   - a target that exists and is not a regular file or a directory (a
//     device such as /dev/full, a pipe) cannot be replaced and is written
//     directly;
//   - no directory is created.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace common {

namespace detail {

// "cannot <action> <noun> <quoted path>: <the system's reason>"
inline std::system_error fileError(const std::string& action, const std::string& noun,
                                   const std::filesystem::path& path, int reason) {
    std::ostringstream text;
    text << "cannot " << action << ' ' << noun << ' ' << path;
    return std::system_error(reason != 0 ? reason : EIO, std::generic_category(), text.str());
}

// Writes all of data to fd; returns 0 or the errno of the failing write.
inline int writeAll(int fd, std::string_view data) {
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

// The file that a path names once every symbolic link on its last
// component is followed.  A dangling link names the file it would create.
struct LinkTarget {
    std::filesystem::path file;
    struct stat info {};  // valid when exists
    bool exists = false;
    int reason = 0;  // errno when the path could not be followed
};

inline LinkTarget followLinks(const std::filesystem::path& path) {
    LinkTarget target{path};
    for (int hops = 0; hops <= 40; ++hops) {
        if (::lstat(target.file.c_str(), &target.info) != 0) {
            target.reason = errno == ENOENT ? 0 : errno;
            return target;
        }
        if (!S_ISLNK(target.info.st_mode)) {
            target.exists = true;
            return target;
        }
        std::string link(PATH_MAX, '\0');
        const ssize_t length = ::readlink(target.file.c_str(), link.data(), link.size());
        if (length < 0) {
            target.reason = errno;
            return target;
        }
        link.resize(static_cast<std::size_t>(length));
        target.file = target.file.parent_path() / std::filesystem::path(link);
    }
    target.reason = ELOOP;
    return target;
}

}  // namespace detail

// Makes the file at path hold exactly contents.  A failure raises
// std::system_error naming the step, noun (what the file is, for the
// message), the path as given and the system's reason.
inline void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun) {
    const detail::LinkTarget target = detail::followLinks(path);
    if (target.reason != 0) {
        throw detail::fileError("open", noun, path, target.reason);
    }
    const std::filesystem::path& file = target.file;
    const struct stat& info = target.info;
    const bool exists = target.exists;
    int reason = 0;

    if (exists && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            throw detail::fileError("open", noun, path, errno);
        }
        reason = detail::writeAll(fd, contents);
        if (::close(fd) != 0 && reason == 0 && errno != EINTR) {
            reason = errno;
        }
        if (reason != 0) {
            throw detail::fileError("write", noun, path, reason);
        }
        return;
    }

    if (exists && S_ISREG(info.st_mode) && ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0) {
        throw detail::fileError("open", noun, path, errno);
    }

    // The new file, beside the one it replaces; a name that is taken (by a
    // leftover of a crashed run of the same process id) is skipped.
    const std::string stem = file.filename().native() + ".incomplete-" + std::to_string(::getpid()) + "-";
    std::filesystem::path incomplete;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        incomplete = file.parent_path() / (stem + std::to_string(attempt));
        fd = ::open(incomplete.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) {
            throw detail::fileError("open", noun, path, errno);
        }
    }
    if (fd < 0) {
        throw detail::fileError("open", noun, path, EEXIST);
    }

    const char* failedStep = "write";
    reason = detail::writeAll(fd, contents);
    if (reason == 0 && exists && ::fchmod(fd, info.st_mode & 07777) != 0) {
        reason = errno;
    }
    if (reason == 0 && ::fsync(fd) != 0) {
        reason = errno;
    }
    if (::close(fd) != 0 && reason == 0 && errno != EINTR) {
        reason = errno;
    }
    if (reason == 0 && ::rename(incomplete.c_str(), file.c_str()) != 0) {
        failedStep = "replace";
        reason = errno;
    }
    if (reason != 0) {
        ::unlink(incomplete.c_str());
        throw detail::fileError(failedStep, noun, path, reason);
    }
}

}  // namespace common
