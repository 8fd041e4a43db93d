#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "async/unique_fd.h"
#include "search-engine/index_place.h"

namespace norvane::search_engine {

// Setting a damaged index's folder or metastore record aside (see common/set_aside.h): it is kept
// beside under "<name>.damaged-<UTC time>", and only the copy set aside last is kept, as each is a
// whole index and one for every damage found would fill the disk. An older copy is a name of the
// exact form a set-aside makes, and never one that `in_use` says an index uses or holds.
using InUse = std::function<bool(const std::filesystem::path& copy)>;

// What was set aside, and the older copies left to remove: a copy may be a whole index, so it is
// removed apart, when no lock is held.
class SetAside {
 public:
  // "; <path> set aside as <new path>", or why it could not be; nothing when there was nothing.
  const std::string& said() const { return said_; }
  // The older copies' paths.
  std::vector<std::filesystem::path> older() const;
  // Removes the older copies, inside the folder that held them whatever its path has become, and
  // says so: "; the older copy <path> removed" for each, or why it could not be.
  std::string remove_older();
  // Nothing set aside, for the reason said.
  static SetAside saying(std::string said) {
    SetAside aside;
    aside.said_ = std::move(said);
    return aside;
  }

 private:
  friend SetAside set_aside_in(async::UniqueFd parent, const std::filesystem::path& shown, const std::string& name,
                               const InUse& in_use);
  std::string said_;
  async::UniqueFd parent_;
  std::filesystem::path shown_;
  std::vector<std::string> older_;
};

// The engine's file at `path` (a metastore record).
SetAside set_aside_file(const std::filesystem::path& path, const InUse& in_use);

// The folder at an index's canonical place, moved through the folder holding it (opened name by
// name, see IndexPlaces::open_parent): nothing outside it is moved or removed, whatever its path
// has become.
SetAside set_aside_place(const IndexPlaces& places, const std::string& place, const InUse& in_use);

}  // namespace norvane::search_engine
