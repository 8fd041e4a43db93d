#pragma once

#include <string>
#include <string_view>

#include "desktop-common/application_store.h"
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

}  // namespace norvane::macos
