#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/store/history_search.h"
#include "macos/command_loop.h"
#include "macos/services.h"

// The search runtime of one run: the MCP listener, the Quickwit child, the local index, the
// page queries, the MCP server and the command loop, started in that order and stopped MCP
// first, then Quickwit.
namespace norvane::macos {

// The resource limits of one run, by Turbo setting.
struct RunLimits {
  std::uint64_t index_heap_bytes;
  std::array<std::size_t, 3> request_permits;  // in the order the local index takes them
  bool turbo_profile;
};
RunLimits limits_for(bool turbo);

// Where a run keeps its engine data and its index: beside the state file.
std::filesystem::path quickwit_directory(const Paths& paths);
std::filesystem::path local_index_directory(const Paths& paths);

// The local index over the engine at `endpoint`, with the run's limits.
Result<desktop::LocalIndex> open_local_index(const std::string& endpoint, const std::filesystem::path& directory,
                                             const RunLimits& limits);

// The history search of the page queries: the local index and the online history together.
std::shared_ptr<desktop::HistorySearch> make_history_search(const desktop::NorvaneClient& client,
                                                            const std::filesystem::path& state,
                                                            const desktop::LocalIndex& index);

// What a run is built from; tests replace parts.
struct RuntimeSeams {
  std::function<Result<desktop::LocalIndex>(const std::string& endpoint, const std::filesystem::path& directory,
                                            const RunLimits& limits)>
      open_local_index = macos::open_local_index;
  std::function<std::shared_ptr<desktop::HistorySearch>(const desktop::NorvaneClient&, const std::filesystem::path&,
                                                         const desktop::LocalIndex&)>
      history_search = make_history_search;
  ServiceTasks tasks = production_tasks();
  IndexerStart start_indexer = start_background_indexer;
  std::chrono::steady_clock::duration scan_period = kScanPeriod;
  // Observes the run's steps ("mcp stopped", "quickwit stopped"); for tests.
  std::function<void(std::string_view)> trace = [](std::string_view) {};
};

inline constexpr std::chrono::seconds kMcpStopBound{5};

std::shared_ptr<SearchRuntime> make_search_runtime(desktop::NorvaneClient client, desktop::SavedStateReader saved_state,
                                                   RuntimeSeams seams = {});

}  // namespace norvane::macos
