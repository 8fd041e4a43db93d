#include "common/set_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "common/os_error.h"

namespace norvane {

namespace fs = std::filesystem;

namespace {

// Moves `from` to `to` unless `to` is taken (EEXIST); 0 or the errno. Some file systems (NFS,
// eCryptfs, FUSE without rename2) refuse the no-replace rename: there the name is first taken by
// an empty file or folder of our own, made exclusively, which a plain rename then replaces. Only
// that placeholder is ever replaced; a link would not do, as folders cannot be linked and some of
// those file systems have no links at all.
int move_without_replacing(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  struct stat info {};
  if (::lstat(from.c_str(), &info) != 0) return errno;
  const bool folder = S_ISDIR(info.st_mode);
  if (folder) {
    if (::mkdir(to.c_str(), 0700) != 0) return errno;
  } else {
    int placeholder = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) return errno;
    ::close(placeholder);
  }
  if (::rename(from.c_str(), to.c_str()) == 0) return 0;
  const int error = errno;
  if (folder) {
    ::rmdir(to.c_str());
  } else {
    ::unlink(to.c_str());
  }
  return error;
}

}  // namespace

Result<fs::path> set_aside_damaged(const fs::path& path, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path.native() + ".damaged-" + stamp;
  for (int attempt = 1;; ++attempt) {
    fs::path target = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    const int error = move_without_replacing(path, target);
    if (error == 0) {
      const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
      int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return target;
    }
    if (error != EEXIST || attempt >= 1000) {
      return Unexpected(Error("could not set aside " + path.native(), os_error(error)));
    }
  }
}

}  // namespace norvane
