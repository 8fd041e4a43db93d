#include "search-engine/set_aside_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "async/unique_fd.h"
#include "common/set_aside.h"
#include "search-engine/folder_at.h"

namespace norvane::search_engine {

namespace fs = std::filesystem;

namespace {

// `name` in the folder open at `parent`, whose path is `shown`.
std::string set_aside_in(int parent, const fs::path& shown, const std::string& name, const InUse& in_use) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return "";
  auto moved = set_aside_damaged_at(parent, name, (shown / name).string());
  if (!moved) return "; " + moved.error().chain();
  std::string said = "; " + (shown / name).string() + " set aside as " + (shown / *moved).string();
  for (const std::string& copy : names_in(parent).value_or(std::vector<std::string>())) {
    if (!is_set_aside_name(copy, name) || copy == *moved || in_use(shown / copy)) continue;
    const int error = remove_tree_at(parent, copy.c_str());
    said += error != 0 ? "; the older copy " + (shown / copy).string() +
                             " could not be removed: " + std::generic_category().message(error)
                       : "; the older copy " + (shown / copy).string() + " removed";
  }
  return said;
}

}  // namespace

std::string set_aside_file(const fs::path& path, const InUse& in_use) {
  const fs::path parent = path.parent_path();
  async::UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    if (error == ENOENT) return "";
    return "; could not set aside " + path.string() + ": " + std::generic_category().message(error);
  }
  return set_aside_in(folder.get(), parent, path.filename().native(), in_use);
}

std::string set_aside_place(const IndexPlaces& places, const std::string& place, const InUse& in_use) {
  auto parent = places.open_parent(place);
  if (!parent) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(place, ec))) return "";
    return "; could not set aside " + place + ": " + parent.error().message;
  }
  return set_aside_in(parent->get(), fs::path(place).parent_path(), fs::path(place).filename().native(), in_use);
}

}  // namespace norvane::search_engine
