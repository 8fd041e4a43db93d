#include "desktop-common/directory_lock.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "desktop-common/os_error.h"

namespace norvane::desktop {

Result<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& lock_file) {
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Unexpected(os_error(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    return Unexpected(os_error(error));
  }
  return DirectoryLock(fd);
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DirectoryLock::~DirectoryLock() {
  if (fd_ < 0) return;
  if (::flock(fd_, LOCK_UN) != 0) {
    spdlog::error("norvane_desktop_common::quickwit_process: could not release Quickwit helper lock error={}",
                  std::strerror(errno));
  }
  ::close(fd_);
}

}  // namespace norvane::desktop
