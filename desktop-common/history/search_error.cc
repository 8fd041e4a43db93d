#include "desktop-common/history/search_error.h"

namespace norvane::desktop {

std::string tool_error(const DesktopError& error) {
  if (error.kind() == DesktopError::Kind::not_logged_in || error.kind() == DesktopError::Kind::authentication_rejected) {
    return std::string(kNotSignedIn);
  }
  return error.display();
}

}  // namespace norvane::desktop
