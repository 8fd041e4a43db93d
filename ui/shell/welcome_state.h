#pragma once

namespace norvane::ui {

// True exactly once per user: the first call records that the welcome was shown (before the
// window opens, so a crash while it is open does not show it again).
bool claim_installed_app();

}  // namespace norvane::ui
