#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norvane::search_engine {

// Work in a folder held open by descriptor: it stays inside that folder, whatever has become of
// the folder's path.

// The names in the folder open at `folder` (an O_PATH descriptor will do), without "." and "..";
// none when it cannot be listed.
std::optional<std::vector<std::string>> names_in(int folder);

// Removes `name` in the folder open at `folder`, and all it holds; links inside are removed, never
// followed. 0 or the first errno.
int remove_tree_at(int folder, const char* name);

}  // namespace norvane::search_engine
