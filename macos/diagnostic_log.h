#pragma once

#include <filesystem>
#include <string_view>

#include "common/error.h"
#include "common/result.h"

// The diagnostic log: plain lines appended by both processes to one private file in the state
// directory. Every message opens the file anew, so the log can be removed or rotated at any time,
// and a failure to write it never ends the program.
namespace norvane::macos {

// Labels of the two roles in the log.
inline constexpr std::string_view kParentLabel = "Application";
inline constexpr std::string_view kWorkerLabel = "Service worker";

// Opens the file as the log is always opened: appending, created 0600, never through a symbolic
// link, its directory created private (0700) first. The caller owns and closes the descriptor.
Result<int> open_log(const std::filesystem::path& log);

// Appends `message` and one LF.
Status append_log(const std::filesystem::path& log, std::string_view message);

// Appends "<label> stopped: <error with its causes>"; when the log cannot be written, prints that
// line and the reason on standard error instead.
void record_failure(const std::filesystem::path& log, std::string_view label, const Error& error);

// From now on an uncaught exception or a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT)
// on any thread appends "<label> panicked: ..." to the log before the handler it replaced runs as
// before. The signal handlers only open, write and close a line prepared here.
void install_panic_logger(std::filesystem::path log, std::string_view label);

}  // namespace norvane::macos
