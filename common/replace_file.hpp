// Replacing a file's contents as a careful editor does: never refused where
// a shell redirection (`> path`) would work, nothing of the old file lost,
// and durable once it returns.
//
// The kernel decides what may be opened; this code decides only how to
// write it.  The folder part of the path is opened by the kernel's own path
// walk, and the file's name in it is opened once, with the kernel's
// permission checks: for writing (and reading, where the old bytes must be
// kept and the user may read them), created with mode 0666 less the umask
// when absent, never truncated by the open.  Every later choice (a device, a
// pipe or a regular file; one of this process's own descriptors; which
// route) is made on what that open returned, never on the name looked up
// again.
//
// Shared folders.  In a sticky folder that others may write (/tmp), the
// protections of a stock Debian kernel hold whatever the machine's own
// settings are: a symbolic link there is followed, an existing regular file
// (folder writable by others or by its group) or pipe (folder writable by
// others) is written, only when the user or the folder's owner owns it.
// Anything else is refused before anything is opened, and nothing is
// touched.  Where the kernel refuses first, its reason stands.
//
// Then one of two routes for a regular file:
//
//   By rename: the contents go to a new file beside the file that was
//     opened, named "<name>.incomplete-<16 random hex digits>" (the name
//     shortened to fit the file system's name limit, and drawn again when
//     taken), which is flushed to the disk, renamed onto the name and the
//     folder flushed after it.  Every reader sees either the whole old file
//     or the whole new one; a crash leaves at most the one new file behind.
//     Taken for a new file, and for an existing one when nothing of it
//     would be lost: its folder is known (the name's own folder, or, through
//     symbolic links, the folder the last link leads to, where that name
//     still refers to the very file opened), may be written and is neither
//     append-only nor immutable, a sticky folder lets this user replace it,
//     the file has one link, it is not a mount point, its extended
//     attributes (access-control lists among them) and inode flags
//     (chattr's +A, +d, +S and the like) can be given to the new file, and
//     the new file can take its owner, group and permission bits.  Right
//     before the new file is made and again before the rename, the name must
//     still refer to the file opened; otherwise, and when the new file
//     cannot be made or filled for want of space, inodes or quota, the
//     route is in place.
//
//   In place: the file that was opened is overwritten through the
//     descriptor already open, which keeps its links, owner, group, mode,
//     attributes and mount.  An exclusive lock (flock) is held on it for the
//     whole write, so that two replacements of one file take turns and
//     neither undoes the other; a lock that another process holds for more
//     than 10 seconds is reported.  The bytes about to be overwritten are
//     read first (at most as many as the new contents hold, so a very large
//     old file costs no more than a small one); when the write fails they
//     are put back and the file is cut to its old length, so it is exactly
//     as it was.  A file that may be written but not read cannot be kept
//     that way: a failure then says that the file may be damaged.  A crash
//     part-way leaves the file partly overwritten.  A new file in an
//     append-only folder (where the new file could never be renamed) is
//     created directly and written this way.
//
//   A device, a pipe or a terminal is written directly.  A regular file
//   that is one of this process's own open files (the same file as one of
//   its descriptors open for writing, such as standard output reached
//   through /dev/stdout or /proc/thread-self/fd/1) is written through that
//   descriptor, at its own position: with standard output on a file, the
//   contents come between what the process wrote there before and after,
//   as on a pipe.
//
// Contents that would take a regular file past the process's file-size
// limit (ulimit -f) are refused before anything is written, on every route.
// No folder is created.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Makes the file at path hold exactly contents.  A failure raises
// std::system_error whose text names the step ("cannot open", "cannot
// create", "cannot keep the old contents of", "cannot write", "cannot
// replace", "cannot flush the folder of"), `noun` (what the file is, for
// the message), the path as given, what stood in the way where the
// system's reason alone does not tell, and the system's reason:
//     cannot write the profile file "/x/C200N20.JACOBI": File too large
// After a failure the file is as it was and no new file is left behind,
// with two exceptions that the message names: "it may now be damaged"
// (in place, when the old bytes could not be read or put back), and "the
// new contents are in place" (the new file was renamed onto the name, or
// written in place, but the folder or the file could not be flushed or
// closed afterwards).
void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun);

// For tests only: when set, called once the file has been opened and every
// choice made, right before anything is written, so that a test can change
// the name under the replacement.
extern void (*replaceFileBeforeWriting)();

}  // namespace common
