#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>

namespace norvane::async::detail {

// A descriptor that becomes readable when the child `pid` ends, or -1 where the kernel offers
// none (callers then check the child at intervals).
// Without such a descriptor, how often a child is checked.
inline constexpr std::chrono::milliseconds kExitPollTick{20};

inline int open_exit_fd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace norvane::async::detail
