#include "common/parser/agent_chat.h"

namespace norvane::common::parser {

// The record kinds are filled in as their types land; a kind that is not read yet gives a view
// with only its type and time, which yields no message and no event.
CodexRecordView CodexFormat::view(const Record& record) {
  CodexRecordView view;
  view.type = record.item.tag();
  view.timestamp_ms = record.timestamp.timestamp_millis();
  return view;
}

ClaudeCodeRecordView ClaudeCodeFormat::view(const Record& record) {
  ClaudeCodeRecordView view;
  view.type = record.kind();
  return view;
}

void ClaudeCodeFormat::strip_search_media(Record&) {}

}  // namespace norvane::common::parser
