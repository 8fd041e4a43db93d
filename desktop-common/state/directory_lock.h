#pragma once

#include <filesystem>

#include "common/result.h"

namespace norvane::desktop {

// An exclusive advisory lock (flock) on a lock file, held while the object lives. The lock
// belongs to the open file, so a child given a duplicate of the descriptor keeps it held.
class DirectoryLock {
 public:
  // Opens (creating with mode 0600, never truncating) and locks without waiting.
  static Result<DirectoryLock> acquire(const std::filesystem::path& lock_file);
  // Locks the open lock file `fd` without waiting; takes `fd` over in any case.
  static Result<DirectoryLock> lock(int fd, std::filesystem::path lock_file);

  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&&) = delete;
  ~DirectoryLock();

  int fd() const { return fd_; }

  // Unlocks and closes now, for callers that must report a failed release.
  Status release();

 private:
  DirectoryLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

}  // namespace norvane::desktop
