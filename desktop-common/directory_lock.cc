/*
 * Takes an exclusive, non-blocking flock on a lock file in acquire() and releases it in the
 * destructor. If another holder has the lock, acquire() fails at once with the system error
 * instead of waiting.
 */
#include "desktop-common/directory_lock.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/os_error.h"

namespace norvane::desktop {

Result<DirectoryLock> DirectoryLock::acquire(const std::filesystem::path& lock_file) {
  async::UniqueFd fd(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!fd) return Unexpected(os_error(errno));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return Unexpected(os_error(errno));
  return DirectoryLock(std::move(fd));
}

DirectoryLock::~DirectoryLock() {
  // A moved-from lock holds no descriptor and releases nothing.
  if (!fd_) return;
  if (::flock(fd_.get(), LOCK_UN) != 0) {
    spdlog::error("norvane_desktop_common::quickwit_process: could not release Quickwit helper lock error={}",
                  os_error_text(errno));
  }
}

}  // namespace norvane::desktop
