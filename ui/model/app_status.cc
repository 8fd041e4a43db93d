/*
 * Turns each AppStatus alternative into rendering properties (severity, priority, optional action)
 * and into title and detail text, then picks one status from a list. Both properties and copy
 * dispatch with std::visit over an Overloaded set of lambdas. Service and Local lines go through
 * line_properties, where a required action outranks the line's phase. The selected function ranks
 * entries by the priority that properties gives them, so the two functions must agree.
 */
#include "ui/model/app_status.h"

#include <cassert>

#include "ui/records/formatting.h"

namespace norvane::ui::status_rendering {

namespace {

// Warning and unavailable both render as attention; the trailing return only covers values outside
// the enumerators.
StatusSeverity severity_of(Phase phase) {
  switch (phase) {
    case Phase::idle: return StatusSeverity::normal;
    case Phase::working: return StatusSeverity::working;
    case Phase::warning:
    case Phase::unavailable: return StatusSeverity::attention;
  }
  return StatusSeverity::normal;
}

// A required action wins over the phase: attention at action_priority. Otherwise only a working
// phase earns working_priority and every other phase gets 0. For example, a Service line that is
// working gives (working, 4), and the same line with an action gives (attention, 7).
StatusProperties line_properties(const StatusLine& line, int action_priority, int working_priority) {
  if (auto action = line.required_action()) return {StatusSeverity::attention, action_priority, std::move(action)};
  Phase phase = line.phase();
  return {severity_of(phase), phase == Phase::working ? working_priority : 0, std::nullopt};
}

StatusCopy activity_copy(Activity activity) {
  switch (activity) {
    case Activity::starting: return {"Starting Norvane\u2026", "Starting local services."};
    case Activity::idle: return {"Up to date", "Chat history is current."};
    case Activity::scanning: return {"Finding chats\u2026", "Looking for local chat changes."};
    case Activity::signing_in: return {"Signing in\u2026", "Complete sign-in in your browser."};
    case Activity::signing_out: return {"Signing out\u2026", "Ending this account session."};
    case Activity::cleaning_up: return {"Freeing space\u2026", "Checking which saved chats can be removed."};
    case Activity::installing_mcp: return {"Connecting agents\u2026", "Updating agent connections."};
  }
  return {};
}

// Only the removing kind shows a file count; every other kind falls back to generic wording.
StatusCopy cleanup_copy(const CleanupState& state) {
  switch (state.kind()) {
    case CleanupState::Kind::removing:
      return {"Freeing space\u2026", "Removing " + format_count(state.files()) + " local chat files."};
    case CleanupState::Kind::checking: return {"Checking local chat files", "Finding backed-up chats to review."};
    default: return {"Freeing space\u2026", "Updating local chat files."};
  }
}

// Merges the lambdas below into one visitor for std::visit.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

// Resulting priorities: Stopping 8, Service with action 7, Local with action 6, AgentSetup 5,
// Service working 4, Local working 3, Busy and Cleanup 2. The generic lambda gives NoChats,
// LocalMode and UpToDate normal severity with priority 0.
StatusProperties properties(const AppStatus& status) {
  using namespace app_status;
  return std::visit(
      Overloaded{
          [](const Service& s) { return line_properties(s.line, 7, 4); },
          [](const Local& s) { return line_properties(s.line, 6, 3); },
          [](const AgentSetup& s) {
            return StatusProperties{StatusSeverity::attention, 5, StatusAction::open_settings(s.attention)};
          },
          [](const Busy&) { return StatusProperties{StatusSeverity::working, 2, std::nullopt}; },
          [](const Cleanup&) { return StatusProperties{StatusSeverity::working, 2, std::nullopt}; },
          [](const Stopping&) { return StatusProperties{StatusSeverity::working, 8, std::nullopt}; },
          [](const auto&) { return StatusProperties{StatusSeverity::normal, 0, std::nullopt}; },
      },
      status);
}

StatusCopy copy(const AppStatus& status) {
  using namespace app_status;
  // Every alternative is listed without a catch-all, so a new AppStatus alternative fails to
  // compile here until it is given text.
  return std::visit(Overloaded{
                        [](const Service& s) { return StatusCopy{s.line.title(), s.line.detail()}; },
                        [](const Local& s) { return StatusCopy{s.line.title(), s.line.detail()}; },
                        [](const AgentSetup& s) { return StatusCopy{s.attention.title(), s.attention.detail()}; },
                        [](const Busy& s) { return activity_copy(s.activity); },
                        [](const Cleanup& s) { return cleanup_copy(s.state); },
                        [](const Stopping&) {
                          return StatusCopy{"Stopping Norvane\u2026", "Waiting for local services to stop."};
                        },
                        [](const NoChats&) {
                          return StatusCopy{"No chats found",
                                            "Start a chat in Codex or Claude Code. It will appear automatically."};
                        },
                        [](const LocalMode&) { return StatusCopy{"Local history is ready", "Chats stay on this computer."}; },
                        [](const UpToDate&) {
                          return StatusCopy{"Up to date", "Local history and online backups are current."};
                        },
                    },
                    status);
}

const AppStatus& selected(std::span<const AppStatus> statuses) {
  // Non-empty input is a precondition; the assert checks it only in debug builds.
  assert(!statuses.empty());
  const AppStatus* choice = &statuses.front();
  int best = properties(*choice).priority;
  for (const AppStatus& status : statuses.subspan(1)) {
    int priority = properties(status).priority;
    // Strict comparison keeps the earliest entry on ties. For example, [Busy, Cleanup] yields
    // Busy, while [Busy, Cleanup, Local working] yields Local because 3 > 2.
    if (priority > best) {
      choice = &status;
      best = priority;
    }
  }
  return *choice;
}

}  // namespace norvane::ui::status_rendering
