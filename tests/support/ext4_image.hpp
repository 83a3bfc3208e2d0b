// A small ext4 file system of a test's own: an image file, formatted and
// loop-mounted, for what the machine's own temporary folder may not offer
// (inode flags, mount options such as grpid).  Mount it in a mount
// namespace of the test's own (ChildSetup::ownMounts), so that the mount
// goes with the child that made it.
#pragma once

#include <string>

namespace test_support {

// Why a test cannot have such a file system here ("needs root", no
// mkfs.ext4 or mount), or "" when it can be tried.
std::string ext4ImageUnavailable();

// Makes a 16 MiB ext4 image at `image` and mounts it at the folder `at`
// with `options` ("loop" added); false where formatting or mounting fails.
bool mountExt4Image(const std::string& image, const std::string& at, const std::string& options = "");

}  // namespace test_support
