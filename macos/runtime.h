#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "macos/services.h"

// The search runtime of one run: the MCP listener, the Quickwit child, the local index and the
// command loop, started in that order and stopped the other way round.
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

// The pieces of a run that arrive with later subsystems: until then the index is opened by a
// placeholder and the MCP listener answers every request with 503.
struct RuntimeSeams {
  // Opens the local index over the engine at `endpoint`.
  std::function<Status(const std::string& endpoint, const std::filesystem::path& directory, const RunLimits& limits)>
      open_local_index = [](const std::string&, const std::filesystem::path&, const RunLimits&) -> Status {
    return {};
  };
  // Observes the run's steps ("mcp stopped", "quickwit stopped"); for tests.
  std::function<void(std::string_view)> trace = [](std::string_view) {};
};

// The production runtime: the real Quickwit child, a placeholder MCP server and index.
std::shared_ptr<SearchRuntime> make_search_runtime(RuntimeSeams seams = {});

}  // namespace norvane::macos
