#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "search-engine/index_place.h"

namespace norvane::search_engine {

// Setting a damaged index's folder or metastore record aside (see common/set_aside.h): it is kept
// beside under "<name>.damaged-<UTC time>", and only the copy set aside last is kept, as each is a
// whole index and one for every damage found would fill the disk. An older copy is a name of the
// exact form a set-aside makes, and never one that `in_use` says an index uses or holds.
// Each returns what the log says of it: "; <path> set aside as <new path>" and the older copies
// removed, or why it could not be; nothing when there is nothing there.
using InUse = std::function<bool(const std::filesystem::path& copy)>;

// The engine's file at `path` (a metastore record).
std::string set_aside_file(const std::filesystem::path& path, const InUse& in_use);

// The folder at an index's canonical place, moved through the folder holding it (opened name by
// name, see IndexPlaces::open_parent): nothing outside it is moved or removed, whatever its path
// has become.
std::string set_aside_place(const IndexPlaces& places, const std::string& place, const InUse& in_use);

}  // namespace norvane::search_engine
