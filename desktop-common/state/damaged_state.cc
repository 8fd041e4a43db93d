#include "desktop-common/state/damaged_state.h"

#include <spdlog/spdlog.h>

#include "desktop-common/state/automation_settings.h"
#include "desktop-common/state/catalog_file.h"
#include "desktop-common/state/desktop_state.h"

namespace norvane::desktop {

namespace fs = std::filesystem;

namespace {

// Moves `path` aside when `load` finds bytes that do not decode; adds where it went to `moved`.
template <typename Load>
Result<void, DesktopError> set_aside_if_undecodable(const fs::path& path, Load load, std::vector<fs::path>& moved) {
  auto seen = catalog_file::identify(path);
  if (!seen.ok()) return Unexpected(std::move(seen).error());
  if (!seen->exists) return {};
  auto loaded = load(path);
  if (loaded.ok() || loaded.error().kind() != DesktopError::Kind::json) return {};
  auto aside = catalog_file::set_aside(path, *seen);
  if (!aside.ok()) return Unexpected(std::move(aside).error());
  if (*aside) {
    spdlog::warn("norvane_desktop_common::state: set aside an unreadable file path={} kept_as={} error={}",
                 path.string(), (*aside)->string(), loaded.error().display());
    moved.push_back(std::move(**aside));
  }
  return {};
}

}  // namespace

Result<std::vector<fs::path>, DesktopError> set_aside_undecodable_state(const fs::path& state_path) {
  std::vector<fs::path> moved;
  auto settings = set_aside_if_undecodable(
      AutomationSettings::path_for_state(state_path), [](const fs::path& p) { return AutomationSettings::load(p); },
      moved);
  if (!settings.ok()) return Unexpected(std::move(settings).error());
  auto state =
      set_aside_if_undecodable(state_path, [](const fs::path& p) { return DesktopState::load(p); }, moved);
  if (!state.ok()) return Unexpected(std::move(state).error());
  return moved;
}

}  // namespace norvane::desktop
