#include "file_properties.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace common {

namespace {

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

}  // namespace

bool giveWhatItCarries(int from, const struct stat& info, int to) {
    struct stat made {};
    return ::fstat(to, &made) == 0 &&
           ((made.st_uid == info.st_uid && made.st_gid == info.st_gid) ||
            ::fchown(to, info.st_uid, info.st_gid) == 0) &&
           copyAttributes(from, to) && copyInodeFlags(from, to) && ::fchmod(to, info.st_mode & 07777) == 0;
}

bool entriesAreFixed(int folder) {
    struct statx extended {};
    constexpr std::uint64_t fixed = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    return ::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &extended) == 0 &&
           (extended.stx_attributes & extended.stx_attributes_mask & fixed) != 0;
}

bool isMountRoot(int folder, const std::string& name, const struct stat& file, const struct stat& folderInfo) {
    struct statx extended {};
    if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0 &&
        (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
        return (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    }
    return file.st_dev != folderInfo.st_dev;
}

}  // namespace common
