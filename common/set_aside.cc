#include "common/set_aside.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "common/os_error.h"

namespace norvane {

namespace fs = std::filesystem;

Result<fs::path> set_aside_damaged(const fs::path& path, std::chrono::system_clock::time_point now) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path.native() + ".damaged-" + stamp;
  for (int attempt = 1;; ++attempt) {
    fs::path target = attempt == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(attempt));
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
      int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
      }
      return target;
    }
    if (errno != EEXIST || attempt >= 1000) {
      return Unexpected(Error("could not set aside " + path.native(), os_error(errno)));
    }
  }
}

}  // namespace norvane
