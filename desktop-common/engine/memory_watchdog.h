#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "async/unique_fd.h"
#include "common/result.h"

namespace norvane::desktop {

// A thread that reads one process's resident memory every interval and kills the process
// (SIGKILL) as soon as it uses more than the limit, recording how much it used.
class MemoryWatchdog {
 public:
  static constexpr std::string_view kThreadName = "quickwit-memory-watchdog";

  // `pidfd` (may be -1 where the system has none) is duplicated; signals go through it, so a
  // process id reused by another process is never killed.
  static Result<MemoryWatchdog> start(pid_t pid, int pidfd, std::uint64_t limit_bytes,
                                      std::chrono::milliseconds interval);

  MemoryWatchdog(MemoryWatchdog&&) noexcept = default;
  MemoryWatchdog& operator=(MemoryWatchdog&&) noexcept = default;
  ~MemoryWatchdog();

  // Stops and joins the thread; stopping twice does nothing more.
  void stop();
  // The memory the process used when it was killed, 0 while it has not been.
  std::uint64_t killed_at_bytes() const;

 private:
  struct Shared {
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> killed_at{0};
    std::mutex mutex;
    std::condition_variable wake;
    async::UniqueFd pidfd;
  };

  MemoryWatchdog() = default;

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// The resident memory of a process in bytes, or nothing when it cannot be read.
std::optional<std::uint64_t> resident_memory(pid_t pid);

}  // namespace norvane::desktop
