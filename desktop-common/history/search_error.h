#pragma once

#include <string>
#include <string_view>

#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

inline constexpr std::string_view kNotSignedIn =
    "Norvane is not signed in. Open the Norvane panel from its tray icon and sign in, then retry this tool.";

// The text a history search and the tools answer for a failure of the desktop services: a missing
// or rejected sign-in always reads as the not-signed-in text.
std::string tool_error(const DesktopError& error);

}  // namespace norvane::desktop
