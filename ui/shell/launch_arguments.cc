#include "ui/shell/launch_arguments.h"

#include <algorithm>

namespace norvane::ui {
namespace {

bool is_commit(const std::string& text) {
  return text.size() == 40 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

}  // namespace

std::optional<LaunchArguments> LaunchArguments::parse(const std::vector<std::string>& arguments) {
  if (arguments.empty() || arguments.front() != "--service") return std::nullopt;
  LaunchArguments out;
  bool seen_show = false, seen_register = false, seen_commit = false, seen_probe = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == "--show-window" && !seen_show) {
      seen_show = out.show_window = true;
    } else if (argument == "--register-login" && !seen_register) {
      seen_register = out.register_login = true;
    } else if (argument == "--build-commit" && !seen_commit && has_value && is_commit(arguments[i + 1])) {
      seen_commit = true;
      out.commit = arguments[++i];
    } else if (argument == "--startup-probe" && !seen_probe && has_value && arguments[i + 1].starts_with('/')) {
      seen_probe = true;
      out.startup_probe = arguments[++i];
    } else {
      return std::nullopt;
    }
  }
  if (!seen_commit) return std::nullopt;
  return out;
}

}  // namespace norvane::ui
