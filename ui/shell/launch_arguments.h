#pragma once

#include <optional>
#include <string>
#include <vector>

namespace norvane::ui {

// The command line the service starts the interface with. Anything else is refused: the
// interface is never started by hand.
struct LaunchArguments {
  bool show_window = false;
  bool register_login = false;
  std::string commit;                         // exactly 40 hexadecimal digits
  std::optional<std::string> startup_probe;  // an absolute path

  // The arguments without the program path; none when refused.
  static std::optional<LaunchArguments> parse(const std::vector<std::string>& arguments);
  friend bool operator==(const LaunchArguments&, const LaunchArguments&) = default;
};

inline constexpr const char* kRefusedLaunch = "This interface is started by the Norvane service.\n";
inline constexpr int kRefusedLaunchStatus = 64;

}  // namespace norvane::ui
