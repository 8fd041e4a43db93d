/*
 * Lists and deletes folder contents relative to an open directory descriptor rather than by path.
 * remove_tree_at first tries a plain unlink. Only for a directory does it open the directory
 * O_PATH, recurse through names_in to remove the children, and then remove the directory itself.
 */
#include "search-engine/folder_at.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace norvane::search_engine {

std::optional<std::vector<std::string>> names_in(int folder) {
  // A listing of its own: readdir moves the descriptor's position, and an O_PATH one cannot list.
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return std::nullopt;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

int remove_tree_at(int folder, const char* name) {
  // A name that is already gone counts as removed.
  if (::unlinkat(folder, name, 0) == 0 || errno == ENOENT) return 0;
  const int unlinked = errno;
  // EISDIR or EPERM is what unlinkat reports for a directory; any other error is returned at once.
  if (unlinked != EISDIR && unlinked != EPERM) return unlinked;
  const int inner = ::openat(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // With O_NOFOLLOW a symlink fails with ELOOP or ENOTDIR, so the unlink error is returned and the
  // link's target is never entered.
  if (inner < 0) return errno == ENOTDIR || errno == ELOOP ? unlinked : errno;
  int error = 0;
  if (auto names = names_in(inner)) {
    for (const std::string& inside : *names) {
      const int failed = remove_tree_at(inner, inside.c_str());
      // Removal goes on after a failure, and only the first error is kept.
      if (error == 0) error = failed;
    }
  } else {
    error = errno;
  }
  ::close(inner);
  if (::unlinkat(folder, name, AT_REMOVEDIR) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace norvane::search_engine
