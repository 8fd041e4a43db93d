#include "macos/resource_monitor.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "async/time.h"
#include "common/saturating.h"
#include "desktop-common/engine/memory_watchdog.h"

namespace norvane::macos {

namespace {

// User and system time of `pid` in clock ticks, fields 14 and 15 of its stat line.
std::optional<std::uint64_t> cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The command name may hold spaces and parentheses; the fields start after the last ')'.
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string skip;
  for (int field = 3; field <= 13; ++field) fields >> skip;
  std::uint64_t user = 0, system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  return user + system;
}

}  // namespace

float ProcessCpu::percent(pid_t pid, std::chrono::steady_clock::time_point now) {
  auto ticks = cpu_ticks(pid);
  if (!ticks) {
    last_.erase(pid);
    return 0;
  }
  auto previous = last_.find(pid);
  Sample current{*ticks, now};
  float share = 0;
  if (previous != last_.end()) {
    const double seconds = std::chrono::duration<double>(now - previous->second.at).count();
    static const double ticks_per_second = static_cast<double>(::sysconf(_SC_CLK_TCK));
    if (seconds > 0 && *ticks >= previous->second.ticks) {
      share = static_cast<float>(static_cast<double>(*ticks - previous->second.ticks) / ticks_per_second / seconds * 100);
    }
  }
  last_[pid] = current;
  return share;
}

boost::asio::awaitable<void> monitor_indexing_resources(desktop::ApplicationStore store, pid_t worker, pid_t quickwit) {
  ProcessCpu cpu;
  for (;;) {
    if (store.snapshot()->turbo.enabled) {
      auto now = std::chrono::steady_clock::now();
      float percent = cpu.percent(worker, now) + cpu.percent(quickwit, now);
      std::uint64_t memory =
          saturating_add(desktop::resident_memory(worker).value_or(0), desktop::resident_memory(quickwit).value_or(0));
      store.turbo_resources(percent, memory);
    }
    // Sleeping after the work skips ticks missed while busy.
    co_await async::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace norvane::macos
