#pragma once

#include <string>

#include "common/error.h"

namespace norvane {

// A failed system call's reason: the system's words and the error number, "Permission denied
// (os error 13)". The one form every module gives such a reason.
std::string os_error_text(int error);

inline Error os_error(int error) { return Error(os_error_text(error)); }

}  // namespace norvane
