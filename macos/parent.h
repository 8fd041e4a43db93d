#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "async/child_process.h"
#include "common/result.h"
#include "macos/startup.h"
#include "macos/supervisor.h"

// The parent role: starts the interface, then the worker, bridges the two through the dispatcher,
// and stops both in order.
namespace norvane::macos {

// What the parent starts; the defaults are the installed programs.
struct ParentPrograms {
  // Where norvane-ui lives; none: beside the running executable.
  std::optional<std::filesystem::path> ui_dir;
  async::Command worker = worker_command();
  std::chrono::steady_clock::duration stop_bound = kStopBound;
};

// Runs until the interface quits or goes away; the failure is the reason the program stops.
boost::asio::awaitable<Status> run_parent(const Startup& startup, ParentPrograms programs = {});

}  // namespace norvane::macos
