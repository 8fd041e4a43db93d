/*
 * Moves a damaged file or folder aside by name inside an already opened parent folder, and notes
 * which older set-aside copies beside it may go. set_aside_file and set_aside_place only open that
 * parent, returning an empty result when the target is absent; set_aside_in does the move and
 * keeps the parent descriptor so that remove_older later works through it.
 */
#include "search-engine/set_aside_index.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "common/set_aside.h"
#include "search-engine/folder_at.h"

namespace norvane::search_engine {

namespace fs = std::filesystem;

// `name` in the folder open at `parent`, whose path is `shown`.
SetAside set_aside_in(async::UniqueFd parent, const fs::path& shown, const std::string& name, const InUse& in_use) {
  SetAside aside;
  struct stat info {};
  // Only a missing name means nothing to set aside; any other stat failure still tries the move,
  // whose error is then reported.
  if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return aside;
  auto moved = set_aside_damaged_at(parent.get(), name, (shown / name).string());
  if (!moved) {
    aside.said_ = "; " + moved.error().chain();
    return aside;
  }
  aside.said_ = "; " + (shown / name).string() + " set aside as " + (shown / *moved).string();
  // A folder that cannot be listed gives no older copies, so nothing is removed.
  for (const std::string& copy : names_in(parent.get()).value_or(std::vector<std::string>())) {
    if (is_set_aside_name(copy, name) && copy != *moved && !in_use(shown / copy)) aside.older_.push_back(copy);
  }
  // The descriptor is kept only after a move; on the earlier returns older_ is empty and
  // remove_older does nothing.
  aside.parent_ = std::move(parent);
  aside.shown_ = shown;
  return aside;
}

std::vector<fs::path> SetAside::older() const {
  std::vector<fs::path> paths;
  for (const std::string& copy : older_) paths.push_back(shown_ / copy);
  return paths;
}

std::string SetAside::remove_older() {
  std::string said;
  for (const std::string& copy : older_) {
    // Each copy is removed relative to the kept descriptor; a nonzero return is an errno value.
    const int error = remove_tree_at(parent_.get(), copy.c_str());
    said += error != 0 ? "; the older copy " + (shown_ / copy).string() +
                             " could not be removed: " + std::generic_category().message(error)
                       : "; the older copy " + (shown_ / copy).string() + " removed";
  }
  return said;
}

SetAside set_aside_file(const fs::path& path, const InUse& in_use) {
  const fs::path parent = path.parent_path();
  async::UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    if (error == ENOENT) return {};
    return SetAside::saying("; could not set aside " + path.string() + ": " + std::generic_category().message(error));
  }
  return set_aside_in(std::move(folder), parent, path.filename().native(), in_use);
}

SetAside set_aside_place(const IndexPlaces& places, const std::string& place, const InUse& in_use) {
  auto parent = places.open_parent(place);
  if (!parent) {
    std::error_code ec;
    // symlink_status does not follow a link, so a dangling link at the place still counts as
    // present and is reported.
    if (!fs::exists(fs::symlink_status(place, ec))) return {};
    return SetAside::saying("; could not set aside " + place + ": " + parent.error().message);
  }
  return set_aside_in(std::move(parent).value(), fs::path(place).parent_path(), fs::path(place).filename().native(),
                      in_use);
}

}  // namespace norvane::search_engine
