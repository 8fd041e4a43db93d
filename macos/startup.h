#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "macos/args.h"
#include "macos/paths.h"
#include "macos/protocol.h"

// The parent's start-up checks: everything it derives from its command line and environment
// before any process or runtime is started.
namespace norvane::macos {

// The online service origin used when NORVANE_API_URL is not set.
inline constexpr std::string_view kDefaultApiUrl = "https://api.norvane.app";
inline constexpr std::uint16_t kDefaultMcpPort = 17633;
inline constexpr std::uint16_t kDefaultQuickwitPort = 17634;

// What the checks read from the process, injected so that tests can drive them from a table.
struct Environment {
  // An environment variable's raw bytes, or none when it is not set.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The current user's home directory from the password database, or none.
  std::function<std::optional<std::string>()> user_home;
  // The path of the running executable.
  std::function<Result<std::filesystem::path>()> executable;

  // The running process's own environment.
  static Environment of_process();
};

// The values the parent task starts with.
struct Startup {
  Paths paths;
  std::string api_url;  // as given, untrimmed, or the default
  bool ephemeral = false;
  bool debug = false;
  bool show_window = false;
  Config runtime;  // the --quickwit-binary path and the two ports
};

// Runs the checks in order; the first failure is the start-up error.
Result<Startup> derive_startup(const Args& args, const Environment& env);

}  // namespace norvane::macos
