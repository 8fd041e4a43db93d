#pragma once

// What the store reads of the saved state and of the local indexer's reports.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/model/local_index_report.h"
#include "desktop-common/model/local_trace.h"
#include "desktop-common/state/automation_settings.h"
#include "desktop-common/state/desktop_state.h"

namespace norvane::desktop {

// The readers of the saved settings and state, given their paths.
struct SavedStateReader {
  std::function<Result<AutomationSettings, DesktopError>(const std::string& path)> settings =
      [](const std::string& path) { return AutomationSettings::load(path); };
  std::function<Result<DesktopState, DesktopError>(const std::string& path)> state =
      [](const std::string& path) { return DesktopState::load(path); };
};

}  // namespace norvane::desktop
