#pragma once

#include <filesystem>
#include <utility>

#include "async/unique_fd.h"
#include "common/result.h"

namespace norvane::desktop {

// An exclusive advisory lock (flock) on a lock file, held while the object lives. The lock
// belongs to the open file, so a child given a duplicate of the descriptor keeps it held.
class DirectoryLock {
 public:
  // Opens (creating with mode 0600, never truncating) and locks without waiting.
  static Result<DirectoryLock> acquire(const std::filesystem::path& lock_file);

  DirectoryLock(DirectoryLock&& other) noexcept = default;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();

  int fd() const { return fd_.get(); }

 private:
  explicit DirectoryLock(async::UniqueFd fd) : fd_(std::move(fd)) {}
  async::UniqueFd fd_;
};

}  // namespace norvane::desktop
