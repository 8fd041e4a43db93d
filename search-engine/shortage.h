#pragma once

#include <string>

#include "search-engine/http_error.h"

namespace norvane::search_engine {

// How a failure with this error number passes: the engine is short of descriptors, memory or disk
// space for now, or the call was interrupted or would have waited; Passing::no when it says
// something of the file. An index is never set aside for a passing failure.
Passing passing_of(int error);

inline bool is_shortage(int error) { return passing_of(error) != Passing::no; }

// A failed system call's 500: `what`, the system's text for `error`, and how it passes.
HttpError system_failure(const std::string& what, int error);

}  // namespace norvane::search_engine
