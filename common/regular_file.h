#pragma once

#include <string>
#include <system_error>

#include "common/result.h"

namespace norvane {

// The error of finding something other than a regular file (a FIFO, a device, a folder) where a
// file is to be read: "not a regular file".
std::error_code not_regular_file();

// Opens `path` for reading as a regular file. The open never waits (a FIFO whose writer never
// comes would hold it for ever) and the kind is taken from the descriptor, so a file swapped after
// it was listed is still seen for what it is: anything but a regular file is closed again and
// answers `not_regular_file()`. `flags` are added to the open's (O_NOFOLLOW, say). Returns the
// descriptor (close-on-exec, blocking as usual), or the error.
Result<int, std::error_code> open_regular_file(const std::string& path, int flags = 0);

}  // namespace norvane
