#pragma once

#include <cstring>
#include <string>

#include "common/error.h"

namespace norvane::desktop {

// A failed system call's reason: the system's words and the error number, "Permission denied
// (os error 13)".
inline std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

inline Error os_error(int error) { return Error(os_error_text(error)); }

}  // namespace norvane::desktop
