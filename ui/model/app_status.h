#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "ui/records/cleanup.h"
#include "ui/records/snapshot.h"
#include "ui/records/status_line.h"

// One candidate status of the panel and the pure rules that render it: severity, priority and
// action, title and detail, and which entry of the model's list wins.
namespace norvane::ui {

namespace app_status {
struct Service {
  StatusLine line;
  friend bool operator==(const Service&, const Service&) = default;
};
struct Local {
  StatusLine line;
  friend bool operator==(const Local&, const Local&) = default;
};
struct AgentSetup {
  AgentSetupAttention attention;
  friend bool operator==(const AgentSetup&, const AgentSetup&) = default;
};
struct Busy {
  Activity activity = Activity::idle;
  friend bool operator==(const Busy&, const Busy&) = default;
};
struct Cleanup {
  CleanupState state;
  friend bool operator==(const Cleanup&, const Cleanup&) = default;
};
struct Stopping {
  friend bool operator==(const Stopping&, const Stopping&) = default;
};
struct NoChats {
  friend bool operator==(const NoChats&, const NoChats&) = default;
};
struct LocalMode {
  friend bool operator==(const LocalMode&, const LocalMode&) = default;
};
struct UpToDate {
  friend bool operator==(const UpToDate&, const UpToDate&) = default;
};
}  // namespace app_status

using AppStatus = std::variant<app_status::Service, app_status::Local, app_status::AgentSetup, app_status::Busy,
                               app_status::Cleanup, app_status::Stopping, app_status::NoChats, app_status::LocalMode,
                               app_status::UpToDate>;

enum class StatusSeverity : std::uint8_t { normal, working, attention };

struct StatusProperties {
  StatusSeverity severity = StatusSeverity::normal;
  int priority = 0;
  std::optional<StatusAction> action;
  friend bool operator==(const StatusProperties&, const StatusProperties&) = default;
};

struct StatusCopy {
  std::string title;
  std::string detail;
  friend bool operator==(const StatusCopy&, const StatusCopy&) = default;
};

namespace status_rendering {
StatusProperties properties(const AppStatus& status);
StatusCopy copy(const AppStatus& status);
// The first entry among those of the highest priority; `statuses` is never empty.
const AppStatus& selected(std::span<const AppStatus> statuses);
}  // namespace status_rendering

}  // namespace norvane::ui
