#pragma once

#include <string>
#include <string_view>

#include "desktop-common/store/application_store.h"
#include "macos/routing.h"

// The end of a command that will not run: its family's failure status, so that no in-progress
// mark (signing in, agent setup, a pending preference, cleaning up) stays set.
namespace norvane::macos {

inline constexpr std::string_view kCouldNotStartText = "Norvane could not start this action";
// For commands a runtime restart or a stopped search service cut short.
inline constexpr std::string_view kInterruptedText =
    "The search service restarted before this action finished. Try again.";

// Sets the family's failure status with `text` and publishes "Norvane could not start this
// action".
void report_command_failure(desktop::ApplicationStore& store, const AppCommand& command, std::string text);

// Held by a task while it works on `command`: if the task is aborted (the run ends) before
// `finished`, the command gets its family's failure with the interrupted text.
class InterruptGuard {
 public:
  InterruptGuard(desktop::ApplicationStore store, AppCommand command)
      : store_(std::move(store)), command_(std::move(command)) {}
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
  ~InterruptGuard() {
    if (armed_) report_command_failure(store_, command_, std::string(kInterruptedText));
  }
  void finished() { armed_ = false; }

 private:
  desktop::ApplicationStore store_;
  AppCommand command_;
  bool armed_ = true;
};

}  // namespace norvane::macos
