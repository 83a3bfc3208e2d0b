// Replacing a file's contents wherever a shell redirection (`> path`) would
// write them, whole for every reader where that can be done, flushed to the
// disk before it returns.
//
// What the path reaches is the kernel's decision: the folder part is opened
// by its path walk, what stands at the name once as `>` opens it (O_WRONLY |
// O_CREAT, 0666 less the umask, not emptied), with the kernel's checks and
// this machine's protections; a refusal's reason stands.  Later choices are
// made on that descriptor, and on the name only to see that it still is the
// very file opened, unchanged (its ctime).
//
// By rename, for an absent name, and for a regular file at its own name with
//   one link, in a folder neither append-only nor immutable: a new file there
//   that nobody can foresee or take (O_TMPFILE where offered and linkable, by
//   its descriptor or through /proc; else "<name>.incomplete-<16 random hex
//   digits>" made exclusively) gets the contents; for an old file it is made
//   like it (owner, group, the extended attributes this process can see, the
//   access ACL among them, permission bits) and read back, and goes on only
//   where all of that and the inode flags came out equal.  Flushed, it is
//   linked in (never over a name that appeared) or renamed over the name;
//   the folder is flushed.  Where any of it cannot be done (space, quota,
//   descriptors, an owner that may not be given), or the file is set-user-ID,
//   set-group-ID or has capabilities (what a write takes away is the
//   kernel's to decide), the file is written in place.
// In place, for other regular files, through the descriptor: links, owner,
//   mode, attributes, flags and mount stay; the bytes to be overwritten are
//   read first (the name opened again, once seen to be the very file) and
//   put back with the old length (and times) if the write fails.
// Directly, for devices, pipes, sockets, terminals, and this process's own
//   standard output or error reached by any path, at its position.
// Contents past the file-size limit (ulimit -f) are refused before a write.
// No lock is taken or waited for.  A descriptor that lands on 0, 1 or 2 is
// moved above them; nothing but the contents is written.
//
// Not guaranteed: a crash in place leaves the file partly written; runs
// writing one file in place at once interleave, as `>` runs do.  A crash
// leaves "<name>.incomplete-<16 hex digits>" beside the file or an absent
// name: a named new file from its creation through the write and the flush
// until the rename (or the link and its removal), an unnamed one from its
// link under that name until the rename.  Not carried over: what this
// process cannot see (trusted.* attributes for a user, what a security
// module hides), a change made to the old file in the instant before the
// rename; a bind mount of the old file elsewhere keeps showing it.  A failed
// write leaves the empty file the open made at a dangling link's target.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Makes the file at path hold exactly contents, or raises std::system_error
// "cannot <step> <noun> <quoted path>: [<obstacle or state>: ]<reason>".
// Without a state the old contents are as they were, nothing beside them;
// the states are "the new contents are in place, but may not survive a
// crash" and "... so it may now be damaged" (in place, only when it may).
void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun);

// For tests: called, when set, once the route is chosen, before any write.
extern void (*replaceFileBeforeWriting)();

}  // namespace common
