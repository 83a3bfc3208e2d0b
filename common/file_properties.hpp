// What a file carries besides its bytes, and what a folder allows, for code
// that puts a new file in the place of an old one: the new file must carry
// all the old one did, and the folder must let it be renamed into place.
#pragma once

#include <sys/stat.h>

#include <string>

namespace common {

// Gives the new file open on `to` what the file open on `from` (whose
// status is `info`) carries: its owner and group, its extended attributes
// exactly (access-control lists among them, and none that `to` inherited
// but `from` lacks), the inode flags its owner may change (chattr's +A, +d,
// +S and the like) and its permission bits.  False when any of them cannot
// be given, as when an ordinary user cannot give a file away.
bool giveWhatItCarries(int from, const struct stat& info, int to);

// Whether the entries of the folder open on `folder` (any descriptor, O_PATH
// too) can only be added to (chattr +a) or not changed at all (+i): a new
// file made there could never be renamed onto a name, nor removed.
bool entriesAreFixed(int folder);

// Whether `name` in `folder` (the file `file`, in the folder `folderInfo`)
// is the root of a mount, such as a file bind-mounted over another.
bool isMountRoot(int folder, const std::string& name, const struct stat& file, const struct stat& folderInfo);

}  // namespace common
