/*
 * Creates a directory and its missing parents, then checks that the final path is a real
 * directory, not a symbolic link, and sets it to 0700.
 */
#include "desktop-common/state/private_directory.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/os_error.h"

namespace norvane::desktop::private_directory {

namespace {

Error path_error(const std::string& what, int error) {
  return Error(os_error_text(error) + ": " + what);
}

}  // namespace

Status create(const std::filesystem::path& path) {
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  std::filesystem::path clean(text);
  auto name = clean.filename();
  if (!clean.is_absolute() || name.empty() || name == ".." || name == "/") {
    return fail("expected a dedicated absolute directory");
  }
  // Parents first, each created with 0700 (as the umask allows) when missing.
  std::filesystem::path partial;
  for (const auto& part : clean) {
    partial /= part;
    // The root already exists, so it is skipped.
    if (partial == clean.root_path()) continue;
    if (::mkdir(partial.c_str(), 0700) == 0) continue;
    int error = errno;
    // An existing entry is accepted only if stat, which follows links, shows a directory; a parent
    // may be a link to a directory.
    if (error != EEXIST) return Unexpected(path_error(partial.string(), error));
    struct stat info {};
    if (::stat(partial.c_str(), &info) != 0) return Unexpected(path_error(partial.string(), errno));
    if (!S_ISDIR(info.st_mode)) return Unexpected(path_error(partial.string(), EEXIST));
  }
  struct stat info {};
  // lstat does not follow links, so a link at the final path is refused even when it points to a
  // directory. chmod then sets 0700 whatever the umask or the earlier mode.
  if (::lstat(clean.c_str(), &info) != 0) return Unexpected(path_error(clean.string(), errno));
  if (!S_ISDIR(info.st_mode)) return fail("private directory must not be a symlink");
  if (::chmod(clean.c_str(), 0700) != 0) return Unexpected(path_error(clean.string(), errno));
  return {};
}

}  // namespace norvane::desktop::private_directory
