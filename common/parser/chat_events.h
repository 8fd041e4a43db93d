#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "common/parser/chat_event.h"
#include "common/parser/claude_code_record_view.h"
#include "common/parser/codex_record_view.h"
#include "common/parser/located.h"
#include "common/parser/message_projection.h"
#include "common/parse_error.h"
#include "common/parser/source_kind.h"
#include "common/result.h"

// The events of a batch of records (those of one line, or of none) and a chat's lineage.
namespace norvane::common::parser {

// Appends the batch's events in order: titles, the user request, the conversation marker,
// repository URLs, lineage, messages. When projecting a message fails, nothing is appended and
// the error is `InvalidSchema` at `line` under the source's text form.
Result<void, ParseError> append_events(std::span<const CodexRecordView> records,
                                       std::span<const RecordPlace> places, std::uint64_t line,
                                       std::vector<ChatEvent>& out);
Result<void, ParseError> append_events(std::span<const ClaudeCodeRecordView> records,
                                       std::span<const RecordPlace> places, std::uint64_t line,
                                       std::vector<ChatEvent>& out);

// The lineage of the first session record that has any of its three fields; later session
// records are not looked at.
ChatLineage codex_lineage(std::span<const CodexRecordView> records);

// The first user text of Claude Code records: of the "user" records not marked meta, in order,
// a string content that is not blank, or the first text block that is not blank.
std::optional<std::string_view> claude_code_first_user_text(std::span<const ClaudeCodeRecordView> records);

template <typename Format>
using ViewOf = decltype(Format::view(std::declval<const typename Format::Record&>()));

template <typename Format>
Result<void, ParseError> append_events(const std::vector<Located<typename Format::Record>>& records,
                                       std::uint64_t line, std::vector<ChatEvent>& out) {
  std::vector<ViewOf<Format>> views;
  std::vector<RecordPlace> places;
  views.reserve(records.size());
  places.reserve(records.size());
  for (const auto& located : records) {
    views.push_back(Format::view(located.record));
    places.push_back(place_of(located));
  }
  return append_events(std::span<const ViewOf<Format>>(views), places, line, out);
}

template <typename Format>
ChatLineage lineage(const std::vector<Located<typename Format::Record>>& records) {
  if constexpr (Format::kSource == SourceKind::codex) {
    std::vector<CodexRecordView> views;
    for (const auto& located : records) {
      views.push_back(Format::view(located.record));
      if (views.back().type != "session_meta") views.pop_back();
    }
    return codex_lineage(views);
  } else {
    return ChatLineage{};
  }
}

}  // namespace norvane::common::parser
