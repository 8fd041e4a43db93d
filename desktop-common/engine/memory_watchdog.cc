/*
 * Kills a process from a background thread once its resident memory exceeds a limit. start copies
 * the pidfd into shared state and launches a thread that samples memory every interval. When a
 * sample is over the limit, the thread records that sample, sends SIGKILL and ends. stop sets the
 * flag under the mutex and wakes the thread so it exits without waiting out the interval, then
 * joins it. The destructor calls stop.
 */
#include "desktop-common/engine/memory_watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#if defined(__APPLE__)
#include <libproc.h>
#endif

#include "async/child_process.h"

namespace norvane::desktop {

std::optional<std::uint64_t> resident_memory(pid_t pid) {
#if defined(__APPLE__)
  proc_taskinfo info{};
  // proc_pidinfo returns the number of bytes it filled; a short count means the process could not
  // be read.
  if (proc_pidinfo(pid, PROC_PIDTASKINFO, 0, &info, sizeof info) != sizeof info) return std::nullopt;
  return info.pti_resident_size;
#else
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(pid));
  // "e" opens the file close-on-exec, so it cannot leak into children started meanwhile.
  std::FILE* file = std::fopen(path, "re");
  if (file == nullptr) return std::nullopt;
  unsigned long long size = 0, resident = 0;
  int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  if (read != 2) return std::nullopt;
  // The second statm field counts resident pages. For example, 25600 pages at 4096 bytes each
  // gives 104857600 bytes.
  return static_cast<std::uint64_t>(resident) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#endif
}

namespace {

// Whether the process behind the pidfd has ended (so its id may already name another process).
bool has_ended(int pidfd) {
  // Without a pidfd the end cannot be observed, so the process is treated as still running.
  if (pidfd < 0) return false;
  pollfd entry{pidfd, POLLIN, 0};
  // A pidfd turns readable once its process has ended; the zero timeout makes this a check, not a
  // wait.
  return ::poll(&entry, 1, 0) > 0;
}

}  // namespace

Result<MemoryWatchdog> MemoryWatchdog::start(pid_t pid, int pidfd, std::uint64_t limit_bytes,
                                            std::chrono::milliseconds interval) {
  if (limit_bytes == 0) return fail("Quickwit memory limit must be positive");
  MemoryWatchdog watchdog;
  watchdog.shared_ = std::make_shared<Shared>();
  // The copy is close-on-exec, and the caller may close its own. If duplication fails, the stored
  // fd is -1, as when none was given.
  if (pidfd >= 0) watchdog.shared_->pidfd.reset(::fcntl(pidfd, F_DUPFD_CLOEXEC, 0));
  // The thread holds its own reference, so Shared stays alive when the watchdog object is moved.
  auto shared = watchdog.shared_;
  try {
    watchdog.thread_ = std::thread([shared, pid, limit_bytes, interval] {
      // The system keeps the first 15 bytes of a thread's name.
      pthread_setname_np(pthread_self(), std::string(kThreadName.substr(0, 15)).c_str());
      while (!shared->stop.load()) {
        auto memory = resident_memory(pid);
        // A sample taken after the process ended may belong to another process reusing the id, so
        // no kill follows it.
        if (memory && !has_ended(shared->pidfd.get()) && *memory > limit_bytes) {
          shared->killed_at.store(*memory);
          bool killed = async::send_signal(pid, shared->pidfd.get(), SIGKILL).ok();
          spdlog::error(
              "norvane_desktop_common::quickwit_process: Quickwit exceeded its memory limit process_id={} "
              "memory_bytes={} limit_bytes={} killed={}",
              pid, *memory, limit_bytes, killed);
          // The thread ends after one kill attempt, whether or not the signal was delivered.
          return;
        }
        std::unique_lock lock(shared->mutex);
        // Checking the predicate under the mutex, which stop also takes, means a stop set just
        // before the wait is not missed.
        shared->wake.wait_for(lock, interval, [&] { return shared->stop.load(); });
      }
    });
  } catch (const std::system_error& e) {
    return Unexpected(Error("could not start the Quickwit memory watchdog", Error(e.what())));
  }
  return watchdog;
}

MemoryWatchdog::~MemoryWatchdog() { stop(); }

void MemoryWatchdog::stop() {
  // The thread is not joinable after an earlier stop or in a moved-from watchdog, so repeated
  // calls return here.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stop.store(true);
  }
  shared_->wake.notify_all();
  thread_.join();
}

std::uint64_t MemoryWatchdog::killed_at_bytes() const {
  // A moved-from watchdog has no shared state and reports 0.
  return shared_ ? shared_->killed_at.load(std::memory_order_acquire) : 0;
}

}  // namespace norvane::desktop
