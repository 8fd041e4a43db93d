#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "common/parser/claude_code_record_view.h"
#include "common/parser/codex_record_view.h"
#include "common/parser/located.h"
#include "common/parser/parsed_message.h"
#include "common/result.h"

// Turns kept records into searchable messages. Every record yields one message or none. Values
// written as JSON text are compact with their keys in ascending byte order, and numbers in their
// shortest form, so a message's text is the same on every machine for the same line.
namespace norvane::common::parser {

// The message of one record, or none; fails only when writing a value as JSON text fails.
Result<std::optional<ParsedMessage>> project_message(const CodexRecordView& record,
                                                     const RecordPlace& place);
Result<std::optional<ParsedMessage>> project_message(const ClaudeCodeRecordView& record,
                                                     const RecordPlace& place);

template <typename Record>
RecordPlace place_of(const Located<Record>& located) {
  return RecordPlace{located.content_hash, located.byte_start, located.byte_end};
}

// The messages of a chat's records in file order. `Format::view(record)` gives the record's view.
template <typename Format>
Result<std::vector<ParsedMessage>> into_search_messages(
    const std::vector<Located<typename Format::Record>>& records) {
  std::vector<ParsedMessage> messages;
  for (const auto& located : records) {
    auto message = NORVANE_TRY(project_message(Format::view(located.record), place_of(located)));
    if (message) messages.push_back(std::move(*message));
  }
  return messages;
}

}  // namespace norvane::common::parser
