// Replacing a file's contents as a careful editor does: never refused where
// a shell redirection (`> path`) would work, nothing of the old file lost,
// and durable once it returns.
//
// The path is resolved as the kernel resolves it, from a descriptor of each
// folder in turn (a symbolic link on the last component is followed by
// opening the folder it names relative to the link's own folder), so no
// path is ever joined as text and the only length limits are the kernel's.
//
// Then one of two routes, chosen for the file at hand:
//
//   By rename: the contents go to a new file beside the target, named
//     "<target name>.incomplete-<pid>-<n>" (the target's name shortened to
//     fit the file system's name limit), which is flushed to the disk,
//     renamed onto the target, and the folder flushed after it.  Every
//     reader sees either the whole old file or the whole new one; a crash
//     leaves at most the one new file behind.  Taken for a new file, and
//     for an existing regular file when nothing of it would be lost: its
//     folder may be written (and a sticky folder lets this user replace
//     it), it has one link, it is not a mount point, its extended
//     attributes (access-control lists among them) can be copied, and the
//     new file can take its owner, group and permission bits.
//
//   In place: the file itself is overwritten with the user's own rights,
//     which keeps its links, owner, group, mode, attributes and mount.
//     Taken for every other existing regular file.  The bytes about to be
//     overwritten are read first (at most as many as the new contents
//     hold, so a very large old file costs no more than a small one); when
//     the write fails they are put back and the file is cut to its old
//     length, so it is exactly as it was.  A file that may be written but
//     not read cannot be kept that way: a failure then says that the file
//     may be damaged.  A crash part-way leaves the file partly overwritten.
//
//   A device, a pipe or a terminal is written directly.  A path that
//   reaches one of this process's own descriptors through /proc
//   (/proc/self/fd/N, and so /dev/stdout) is written to that descriptor, at
//   its own position: with standard output on a file, the contents come
//   between what the process wrote there before and after, as on a pipe.
//   Any other path through /proc is written through the path itself, as
//   the shell opens it.
//
// Contents larger than the process's file-size limit (ulimit -f) are
// refused before anything is written.  No folder is created.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Makes the file at path hold exactly contents.  A failure raises
// std::system_error whose text names the step ("cannot open", "cannot
// create", "cannot write", "cannot replace", "cannot flush"), `noun` (what
// the file is, for the message), the path as given, what stood in the way
// where the system's reason alone does not tell, and the system's reason:
//     cannot write the profile file "/x/C200N20.JACOBI": File too large
// After a failure the target is as it was and no new file is left behind,
// unless the message says that the file may now be damaged.
void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun);

}  // namespace common
