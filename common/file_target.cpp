#include "file_target.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

namespace common {

namespace {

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

constexpr int maximumLinks = 40;  // as the kernel allows

}  // namespace

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool stillNames(int folder, const std::string& name, const struct stat& file) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, file);
}

Target openTarget(const std::filesystem::path& path) {
    Target target;
    auto [folderPart, name] = splitLast(path.native());
    if (namesAFolder(name)) {
        throw Refused{"replace", EISDIR};
    }
    const char* const folderPath = folderPart.c_str();
    target.folder =
        Descriptor(retryOnInterrupt([folderPath] { return ::open(folderPath, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    if (!target.folder || ::fstat(target.folder.get(), &target.folderInfo) != 0) {
        throw Refused{"open", errno};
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
            throw Refused{"open", errno};
        }
        if (const char* obstacle = sharedFolderObstacle(target.folderInfo, entry)) {
            throw Refused{"open", EACCES, obstacle};
        }
        target.throughLink = S_ISLNK(entry.st_mode);
        struct stat leadsTo = entry;
        if (target.throughLink && ::fstatat(folder, entryName, &leadsTo, 0) != 0) {
            if (errno != ENOENT) {
                throw Refused{"open", errno};
            }
            leadsTo.st_mode = S_IFREG;  // a dangling link: the open makes the file it names
        }
        if (S_ISDIR(leadsTo.st_mode)) {
            throw Refused{"replace", EISDIR};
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
                throw Refused{"replace", reason};
            }
            if (reason == EACCES && regular && !target.throughLink) {
                const bool folderWritable = ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
                throw Refused{
                    "write", reason,
                    folderWritable ? "the file may not be written" : "neither the file nor its folder may be written"};
            }
            throw Refused{"open", reason};
        }
        if (::fstat(target.file.get(), &target.info) != 0) {
            throw Refused{"open", errno};
        }
        const bool asExamined = target.throughLink ? stillNames(folder, target.name, entry) &&
                                                         (target.info.st_mode & S_IFMT) == (leadsTo.st_mode & S_IFMT)
                                                   : sameFile(target.info, entry);
        if (asExamined) {
            return target;
        }
    }
    throw Refused{"open", EAGAIN, "it kept changing while it was being opened"};
}

std::optional<Holder> holderOf(const Target& target) {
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
            throw Refused{"open", EACCES, obstacle};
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

}  // namespace common
