#pragma once

// TEMPORARY STAND-IN, to be replaced: the local indexer is written elsewhere. This record holds
// only what the store reads of it; switch the include to the real type when it lands and drop
// this file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "desktop-common/automation_settings.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/desktop_state.h"
#include "desktop-common/file_observation.h"
#include "desktop-common/local_trace.h"

namespace norvane::desktop {

// The outcome of indexing one chat.
struct LocalIndexReport {
  std::optional<FileObservation> observation{};
  std::uint64_t checked = 0;
  std::uint64_t new_messages = 0;
  std::uint64_t changing = 0;
  bool unchanged = false;  // the chat needed no indexing
};

// The readers of the saved settings and state, given their paths.
struct SavedStateReader {
  std::function<Result<AutomationSettings, DesktopError>(const std::string& path)> settings =
      [](const std::string& path) { return AutomationSettings::load(path); };
  std::function<Result<DesktopState, DesktopError>(const std::string& path)> state =
      [](const std::string& path) { return DesktopState::load(path); };
};

}  // namespace norvane::desktop
