#pragma once

#include <filesystem>

#include "common/result.h"

// Directories that only the user may enter (mode 0700), never a symbolic link in their place.
namespace norvane::desktop::private_directory {

// Creates the directory and its missing parents with mode 0700 and sets the directory itself to
// 0700. Fails on a relative path, a root, a path ending in "..", or a symbolic link at the path.
Status create(const std::filesystem::path& path);

}  // namespace norvane::desktop::private_directory
