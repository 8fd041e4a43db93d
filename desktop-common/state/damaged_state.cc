#include "desktop-common/state/damaged_state.h"

#include <spdlog/spdlog.h>

#include "common/json/reader.h"
#include "desktop-common/state/automation_settings.h"
#include "desktop-common/state/catalog_file.h"
#include "desktop-common/state/desktop_state.h"

namespace norvane::desktop {

namespace fs = std::filesystem;

namespace {

// Whether the file's bytes are a JSON object whose "version" is above `known`: written by a newer
// Norvane, whatever else it holds.
bool newer_than(const fs::path& path, std::uint64_t known) {
  auto bytes = catalog_file::read(path);
  if (!bytes.ok() || !*bytes) return false;
  auto value = common::json::read(**bytes);
  if (!value.ok()) return false;
  const common::json::Value* version = value->find("version");
  return version != nullptr && version->kind() == common::json::Kind::unsigned_integer &&
         version->as_unsigned() > known;
}

// Moves `path` aside when `load` finds bytes that do not decode; adds where it went to `moved`, and
// whether a newer Norvane wrote it.
template <typename Load>
Result<void, DesktopError> set_aside_if_undecodable(const fs::path& path, Load load, std::uint64_t known_version,
                                                    std::vector<SetAsideFile>& moved) {
  auto seen = catalog_file::identify(path);
  if (!seen.ok()) return Unexpected(std::move(seen).error());
  if (!seen->exists) return {};
  auto loaded = load(path);
  if (loaded.ok() || loaded.error().kind() != DesktopError::Kind::json) return {};
  const bool newer = newer_than(path, known_version);
  auto aside = catalog_file::set_aside(path, *seen);
  if (!aside.ok()) return Unexpected(std::move(aside).error());
  if (*aside) {
    spdlog::warn("norvane_desktop_common::state: set aside {} file path={} kept_as={} error={}",
                 newer ? "a newer Norvane's" : "an unreadable", path.string(), (*aside)->string(),
                 loaded.error().display());
    moved.push_back(SetAsideFile{std::move(**aside), newer});
  }
  return {};
}

}  // namespace

Result<std::vector<SetAsideFile>, DesktopError> set_aside_undecodable_state(const fs::path& state_path) {
  // A new value carries the version this release writes.
  std::vector<SetAsideFile> moved;
  auto settings = set_aside_if_undecodable(
      AutomationSettings::path_for_state(state_path), [](const fs::path& p) { return AutomationSettings::load(p); },
      AutomationSettings{}.version, moved);
  if (!settings.ok()) return Unexpected(std::move(settings).error());
  auto state = set_aside_if_undecodable(
      state_path, [](const fs::path& p) { return DesktopState::load(p); }, DesktopState{}.version, moved);
  if (!state.ok()) return Unexpected(std::move(state).error());
  return moved;
}

}  // namespace norvane::desktop
