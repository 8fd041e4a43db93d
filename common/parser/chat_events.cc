/*
 * Turns one line's batch of record views, in either format, into chat events. Events gather in a
 * local vector and reach `out` only after every message projects, so a failure leaves `out` as it
 * was. Both append_events overloads share append_messages, which pairs each record with the
 * RecordPlace at the same index, so `places` must be at least as long as `records`.
 */
#include "common/parser/chat_events.h"

#include "common/unicode.h"

namespace norvane::common::parser {

namespace {

// Records for which project_message gives an empty optional add nothing. The first failure becomes
// an invalid-schema error naming `line` and `source_name` and stops the loop; events already
// pushed stay in the caller's local vector, which is then dropped.
template <typename View>
Result<void, ParseError> append_messages(std::span<const View> records, std::span<const RecordPlace> places,
                                         std::uint64_t line, std::string_view source_name,
                                         std::vector<ChatEvent>& events) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto message = project_message(records[i], places[i]);
    if (!message) {
      return Unexpected(ParseError::invalid_schema(line, std::string(source_name), std::move(message).error()));
    }
    if (*message) events.push_back(ChatEvent{ChatEvent::Message{std::move(**message)}});
  }
  return {};
}

// Owns a copy of the view so the lineage outlives the records; an absent field stays absent.
std::optional<std::string> copy(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace

// A session record with all three fields absent is skipped, so a later one can still supply the
// lineage.
ChatLineage codex_lineage(std::span<const CodexRecordView> records) {
  for (const auto& record : records) {
    const auto* meta = record.session_meta();
    if (meta == nullptr) continue;
    ChatLineage lineage{copy(meta->parent_thread_id), copy(meta->agent_path), copy(meta->agent_nickname)};
    if (!lineage.empty()) return lineage;
  }
  return ChatLineage{};
}

// A string content settles its record: if it is blank, that record's blocks are not checked and
// the next record is tried.
std::optional<std::string_view> claude_code_first_user_text(std::span<const ClaudeCodeRecordView> records) {
  for (const auto& record : records) {
    if (record.type != "user" || record.is_meta) continue;
    if (record.content_text) {
      if (!is_blank(*record.content_text)) return *record.content_text;
      continue;
    }
    for (const auto& block : record.user_blocks) {
      if (block.type == "text" && !is_blank(block.text)) return block.text;
    }
  }
  return std::nullopt;
}

// Codex gives no titles. It gives at most one request, from the first non-blank user_message. A
// blank user_message still counts as conversation. Every session record with a URL adds a
// RepositoryUrl.
Result<void, ParseError> append_events(std::span<const CodexRecordView> records,
                                       std::span<const RecordPlace> places, std::uint64_t line,
                                       std::vector<ChatEvent>& out) {
  std::vector<ChatEvent> events;
  bool conversation = false;
  bool requested = false;
  for (const auto& record : records) {
    const auto* event = record.event();
    if (event == nullptr || event->type != "user_message") continue;
    conversation = true;
    if (!requested && !is_blank(event->message)) {
      events.push_back(ChatEvent{ChatEvent::UserRequest{std::string(event->message)}});
      requested = true;
    }
  }
  if (conversation) events.push_back(ChatEvent{ChatEvent::Conversation{}});
  for (const auto& record : records) {
    const auto* meta = record.session_meta();
    if (meta != nullptr && meta->repository_url) {
      events.push_back(ChatEvent{ChatEvent::RepositoryUrl{std::string(*meta->repository_url)}});
    }
  }
  ChatLineage lineage = codex_lineage(records);
  if (!lineage.empty()) events.push_back(ChatEvent{ChatEvent::Lineage{std::move(lineage)}});
  auto messages = append_messages(records, places, line, "codex", events);
  if (!messages) return messages;
  // Moving events out only after the messages succeeded keeps `out` unchanged on error.
  out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  return {};
}

// Each non-blank title record adds a Title in record order; any user or assistant record marks a
// conversation; no URL or lineage events come from this format.
Result<void, ParseError> append_events(std::span<const ClaudeCodeRecordView> records,
                                       std::span<const RecordPlace> places, std::uint64_t line,
                                       std::vector<ChatEvent>& out) {
  std::vector<ChatEvent> events;
  bool conversation = false;
  for (const auto& record : records) {
    if (record.type == "user" || record.type == "assistant") conversation = true;
    if ((record.type == "ai-title" || record.type == "custom-title") && !is_blank(record.title)) {
      events.push_back(ChatEvent{ChatEvent::Title{std::string(record.title), record.type == "ai-title"}});
    }
  }
  if (auto request = claude_code_first_user_text(records)) {
    events.push_back(ChatEvent{ChatEvent::UserRequest{std::string(*request)}});
  }
  if (conversation) events.push_back(ChatEvent{ChatEvent::Conversation{}});
  auto messages = append_messages(records, places, line, "claude-code", events);
  if (!messages) return messages;
  out.insert(out.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  return {};
}

}  // namespace norvane::common::parser
