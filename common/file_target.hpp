// Where a file that is to be replaced is, and the file itself, opened as
// the shell's `> path` opens it but without emptying it: the folder part by
// the kernel's own path walk, the name in it once, with the kernel's
// permission checks, and with the stock Debian kernel's protections for
// shared sticky folders applied whatever the machine's own settings.
#pragma once

#include "posix_io.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

namespace common {

// What stood in the way of opening: the step a message names ("open",
// "replace", "write"), the system's reason, and the obstacle where the
// reason alone does not tell (empty otherwise).
struct Refused {
    const char* step;
    int reason;
    std::string obstacle = {};
};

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

// Opens the file at path: the folder by the kernel's path walk, then the
// name in it, once.  The name is examined first only to apply the shared
// folder rule and to choose the access mode (a pipe is opened for writing
// alone, as the shell opens it); what was opened must then be what was
// examined, or it is opened afresh.  Without O_TRUNC, so that nothing is
// lost before a route is chosen.
//
// Shared folders: in a sticky folder, an entry that neither this user nor
// the folder's owner owns is refused (Refused, EACCES, its obstacle named)
// when it is a symbolic link and others may write the folder, a regular
// file and others or the group may write it, or a pipe and others may
// write it; root is held to this too, as the kernel holds it.  An absent
// name leaves `file` empty: nothing is created.  Throws Refused.
Target openTarget(const std::filesystem::path& path);

// The folder that holds the opened file under a name of its own, where the
// rename route would put the new file.
struct Holder {
    Descriptor owned;  // when it is not the target's own folder
    int folder = -1;
    std::string name;
    struct stat folderInfo {};
};

// The holder of the target's file.  Without a link it is the name's own
// folder.  Through links, which the kernel has already followed, the links
// are read only to find that folder, and the name they end at must be the
// very file that was opened; none is found through /proc or when that
// fails.  A link on the way that the shared folder rule forbids is refused.
// Throws Refused.
std::optional<Holder> holderOf(const Target& target);

// Whether two statuses are of the same file.
bool sameFile(const struct stat& a, const struct stat& b);

// Whether `name` in `folder` is, without following a link, the file `file`.
bool stillNames(int folder, const std::string& name, const struct stat& file);

}  // namespace common
