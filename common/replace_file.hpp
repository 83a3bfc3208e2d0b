// Replacing a file's contents wherever a shell redirection (`> path`) would
// write them, whole for every reader where that can be done, flushed to the
// disk before it returns.
//
// What the path reaches is the kernel's decision alone: the folder part is
// opened by its path walk, an absent name is only ever added whole (below),
// and whatever stands at the name is opened once, as `>` opens it (for
// writing, O_CREAT with 0666 less the umask, never emptied by the open),
// links followed by the kernel, with its checks and this machine's
// protections (a stock Debian kernel refuses another user's link, file or
// pipe in a shared sticky folder, to the shell too); its refusal's reason
// stands.  All later choices are made on that descriptor; the name is looked
// at again only to see whether it still is the very file opened.
//
// The route.  A file is *plain* when it is a regular file reached at its own
// name (not through a link), with one link, owned by this user and by the
// group a new file made in its folder gets, with no extended attributes and
// no inode flags that chattr sets, not a mount point, in a folder this user
// may write that is neither append-only nor immutable.
//   By rename, for a plain file and a new name: the contents go to a new file
//     in the folder that nobody can foresee or take (unnamed, O_TMPFILE, where
//     offered, else "<name>.incomplete-<16 random hex digits>" made
//     exclusively) with the old permission bits (new: 0666 less the umask)
//     and nothing else, flushed, then linked in (a new name, never over one
//     that appeared) or renamed over the name while it still is the file
//     opened; the folder is flushed.  Readers see the old or the new file.
//     Where a plain file's new one cannot be made, filled or renamed (space,
//     inodes, quota, descriptors, a refusal), it is written in place.
//   In place, for every other regular file, through the descriptor opened:
//     links, owner, mode, attributes, flags and mount stay.  The bytes about
//     to be overwritten are read first (as many as the new contents at most)
//     and put back, with the old length (and times, where allowed), if the
//     write fails.
//     Sequential writes, so files that cannot seek work too.  Runs take turns
//     through an open-file-description lock on the byte at
//     replaceFileLockOffset, which other tools' locks (flock(1)) leave alone;
//     after replaceFileLockPatience a run goes ahead and says so on stderr.
//   Directly, for devices, pipes, sockets and terminals, and for this
//     process's standard output or error reached by any path (the same file
//     as descriptor 1 or 2), written at its own position.
// Refused before anything is written or created: a regular file's contents
// past the file-size limit (ulimit -f), and for an absent name a file larger
// than its folder's free space.
//
// Not guaranteed: a crash while writing in place leaves the file partly
// written, and one in the instant between naming the new file and the rename
// leaves it beside the old; a failed write leaves the empty file that the
// open made at a dangling link's target; the protections are this machine's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>

namespace common {

// Makes the file at path hold exactly contents, or raises std::system_error
// "cannot <step> <noun> <quoted path>: [<obstacle or state>: ]<reason>".
// Without a state the old contents are as they were, nothing beside them;
// the states are "the new contents are in place, but may not survive a
// crash" and "... so it may now be damaged" (in place, only when it may).
void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun);

inline constexpr off_t replaceFileLockOffset = std::numeric_limits<off_t>::max() - 1;
inline constexpr std::chrono::seconds replaceFileLockPatience{3};

// For tests: called, when set, once the route is chosen, before any write.
extern void (*replaceFileBeforeWriting)();

}  // namespace common
