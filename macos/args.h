#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane::macos {

// The parsed command line of norvane-macos.
struct Args {
  bool worker = false;
  bool debug = false;
  bool ephemeral = false;
  std::optional<std::string> home;
  std::optional<std::string> quickwit_binary;
  bool show_window = false;
  std::optional<std::uint16_t> mcp_port;
  std::optional<std::uint16_t> quickwit_port;
};

// Parses argv. Help and parse failures are handled here as the command line promises: help goes
// to standard output with status 0, a failure and the usage to standard error with status 2.
// Returns the exit status to leave with, or nothing when the program should go on.
std::optional<int> parse_args(int argc, char** argv, Args& args);

}  // namespace norvane::macos
