#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "desktop-common/store/application_store.h"

// Turbo's cost as the interface shows it: the memory and CPU of the worker and its engine.
namespace norvane::macos {

// CPU use of processes between two samples, read from /proc/<pid>/stat.
class ProcessCpu {
 public:
  // The share of one core `pid` used since its previous sample, in percent; 0 for the first
  // sample and for a process that is not found.
  float percent(pid_t pid, std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

 private:
  struct Sample {
    std::uint64_t ticks = 0;
    std::chrono::steady_clock::time_point at;
  };
  std::map<pid_t, Sample> last_;
};

// Every second while Turbo is on: the summed memory and CPU of `worker` and `quickwit` into the
// store. Never ends; the runtime aborts it.
boost::asio::awaitable<void> monitor_indexing_resources(desktop::ApplicationStore store, pid_t worker, pid_t quickwit);

}  // namespace norvane::macos
