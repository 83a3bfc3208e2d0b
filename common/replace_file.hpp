// Replacing a file's contents wherever a shell redirection (`> path`) would
// write them, whole for every reader where that can be done, flushed to the
// disk before it returns.
//
// What the path reaches is the kernel's decision: the folder part is opened
// by its path walk, what stands at the name as `>` opens it (O_WRONLY |
// O_CREAT, 0666 less the umask, not emptied), with its checks and this
// machine's protections; a refusal's reason stands.  Later choices are made
// on that descriptor; the name is only looked at (does it still lead to that
// very file, with a link, unchanged: its ctime) and read, once seen to be it.
//
// By rename, for an absent name and a regular file at its own name with one
//   link, in a folder neither append-only nor immutable: a new file no one
//   can foresee (O_TMPFILE, else "<name>.incomplete-<16 random hex digits>")
//   is filled, made like the old one (owner, group, the extended attributes
//   this process sees, mode), read back, flushed, and linked in or renamed
//   over the old file, its temporary name seen to be it just before, the name
//   just after; the folder is flushed (one that may not be read, with its
//   file system).
// In place, for other regular files, and where the new file cannot be made,
//   come out like the old one, be filled for want of room or be renamed, or
//   the old one is set-user-ID, set-group-ID or capable: through the
//   descriptor, while the name leads to it (before the write and after), what
//   it overwrites read first and put back on failure.
// Directly: devices, pipes, sockets, terminals, and this process's own
//   standard output or error by any path, at its position.
// A run whose file another process replaced starts over once, into what the
// name then holds as `>` writes, and fails if it is replaced again: of runs
// at once, each that succeeds had its contents whole at the name, which ends
// with one's or, in place, an interleaving, as with `>`.  The file-size limit
// is met before a write; no lock is taken, nothing needs /proc, and only the
// contents are written, never to 0-2.
//
// Not guaranteed: a crash leaves the file partly written in place, or the
// temporary name beside it until the rename.  A process that may rename in
// the folder can take the new file: the run fails, the old file kept, but in
// the instant between the last look and the rename what it left at either
// name takes the name; in place, a run cuts only a file still longer than its
// contents, but one cut shorter just after that look is lengthened again.
// Not carried over: what this process cannot see (trusted.*, a security
// module's attributes), a bind mount of the old file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Makes the file at path hold exactly contents, or raises std::system_error
// "cannot <step> <noun> <quoted path>: [<obstacle or state>: ]<reason>".
// Without a state the old contents are as they were, nothing of the run's
// beside them; the states: "the new contents are in place, but may not
// survive a crash", "... so it may now be damaged" (in place, when it may),
// "another process ... took its new file" and "... replaced the file during
// the run" (the name holding what it left there).
void replaceFile(const std::filesystem::path& path, std::string_view contents, const std::string& noun);

extern void (*replaceFileBeforeWriting)();  // for tests: called, when set, before the route writes

}  // namespace common
