/*
 * Shared by the event and item tests, so their expectations can be written without line numbers or
 * message prefixes.
 */
#pragma once

#include <string>
#include <string_view>

#include "common/codex/codex_record.h"

// Codex lines around a payload, and what `parse_record` makes of them: "ok", "round trip" or the
// reading error.
namespace norvane::common::codex::testing {

inline std::string event_line(std::string_view payload) {
  return R"({"timestamp":"2026-03-04T05:06:07.890Z","type":"event_msg","payload":)" + std::string(payload) + "}";
}

inline std::string item_event(std::string_view item) {
  return R"({"type":"item_completed","thread_id":"th","turn_id":"tu","item":)" + std::string(item) + "}";
}

inline std::string line_outcome(std::string_view line) {
  // Line number 4 is arbitrary and only affects messages, which line_outcome mostly strips.
  auto record = parse_record(4, line);
  if (record) return "ok";
  const auto& variant = record.error().variant();
  // A line that reads but whose written JSON differs is reduced to the fixed word "round trip"
  // instead of its message.
  if (std::holds_alternative<ParseError::SchemaRoundTripMismatch>(variant)) return "round trip";
  if (const auto* invalid = std::get_if<ParseError::InvalidSchema>(&variant)) return invalid->source.message();
  return record.error().message();
}

// item_outcome wraps an item in a minimal item_completed event, which event_outcome then wraps in
// a whole line.
inline std::string event_outcome(std::string_view payload) { return line_outcome(event_line(payload)); }
inline std::string item_outcome(std::string_view item) { return event_outcome(item_event(item)); }

}  // namespace norvane::common::codex::testing
