/*
 * Takes an exclusive flock on a lock file without waiting and gives it up when the object ends.
 * `acquire` opens the file and passes the descriptor to `lock`; `release` and the destructor share
 * one path, which closes the descriptor only once.
 */
#include "desktop-common/state/directory_lock.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/os_error.h"

namespace norvane::desktop {

Result<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& lock_file) {
  int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Unexpected(os_error(errno));
  return lock(fd, lock_file);
}

Result<DirectoryLock> DirectoryLock::lock(int fd, std::filesystem::path lock_file) {
  // With LOCK_NB, a lock held elsewhere fails at once instead of blocking. The descriptor is
  // closed on failure because `lock` owns it.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    ::close(fd);
    return Unexpected(os_error(error));
  }
  return DirectoryLock(fd, std::move(lock_file));
}

// The moved-from object is left with -1, so its destructor releases nothing.
DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

Status DirectoryLock::release() {
  // Swapping in -1 first makes a second release, or the destructor after a release, do nothing.
  int fd = std::exchange(fd_, -1);
  if (fd < 0) return {};
  int unlocked = ::flock(fd, LOCK_UN);
  // errno is saved before `close` can overwrite it.
  int error = errno;
  ::close(fd);
  if (unlocked != 0) return Unexpected(os_error(error));
  return {};
}

DirectoryLock::~DirectoryLock() {
  // A destructor cannot return an error, so a failed release is only logged.
  if (auto released = release(); !released.ok()) {
    spdlog::error("norvane_desktop_common: could not release lock {} error={}", path_.string(),
                  released.error().message());
  }
}

}  // namespace norvane::desktop
