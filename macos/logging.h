#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

// Structured logging of the service. Events go through spdlog's default logger and name their
// target as the prefix of the message before the first ":" ("norvane_search::quickwit: ...").
namespace norvane::macos {

// The event's target: the message up to its first ":", or the whole message.
std::string_view event_target(std::string_view message);

// Creates the log's directory (0700) and file (0600), then installs the default logger: events of
// target norvane_search at INFO and above are appended to the log, the file opened anew for each
// (an event whose open fails is dropped); with `debug` also events of norvane_client and
// norvane_desktop_common at DEBUG and above go to standard error, coloured unless NO_COLOR is set
// to something. Nothing else is recorded.
Status enable_logging(const std::filesystem::path& log, bool debug);

}  // namespace norvane::macos
