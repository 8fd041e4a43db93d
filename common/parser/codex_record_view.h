#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"

// What the chat model reads of a Codex record: the projection, the search filter, the events and
// the lineage work on these views, so that they do not depend on how the record types hold their
// fields. A view points into its record and lives no longer than it.
namespace norvane::common::parser {

// A content part of a message item or of a tool's list output; `text` is that of "input_text"
// and "output_text" parts.
struct CodexContentPart {
  std::string_view type;
  std::string_view text;
};

// "session_meta" payload.
struct CodexSessionMetaView {
  std::optional<std::string_view> parent_thread_id;
  std::optional<std::string_view> agent_path;
  std::optional<std::string_view> agent_nickname;
  std::optional<std::string_view> repository_url;  // "git" / "repository_url"
};

// "event_msg" payload.
struct CodexEventView {
  std::string_view type;                   // "user_message", "item_completed", ...
  std::string_view message;                // of "user_message"
  std::string_view thread_item_type;       // of "item_completed": "CommandExecution", ...
  std::optional<std::string_view> thread_item_id;
  // The thread item as compact JSON text, by the thread item's own writer.
  std::function<Result<std::string>()> write_thread_item;
};

// "response_item" payload.
struct CodexResponseItemView {
  std::string_view type;  // "message", "function_call", ...
  std::optional<std::string_view> id;
  std::string_view role;                   // "message"
  std::vector<CodexContentPart> content;   // "message", "agent_message"
  std::optional<std::string_view> name;    // calls; optional on outputs
  std::string_view text;  // "arguments" of function_call, "input" of custom_tool_call,
                          // "execution" of tool_search_output
  std::optional<std::string_view> output_text;  // an output that is a text
  std::vector<CodexContentPart> output_parts;   // an output that is a list
  const json::Value* arguments = nullptr;  // tool_search_call
  const json::Value* execution = nullptr;  // tool_search_call
  const json::Value* tools = nullptr;      // tool_search_output
};

struct CodexRecordView {
  // The item "type": "session_meta", "event_msg", "response_item", "turn_context", ...
  std::string_view type;
  std::int64_t timestamp_ms = 0;  // the envelope's time
  std::variant<std::monostate, CodexSessionMetaView, CodexEventView, CodexResponseItemView> payload;

  const CodexSessionMetaView* session_meta() const { return std::get_if<CodexSessionMetaView>(&payload); }
  const CodexEventView* event() const { return std::get_if<CodexEventView>(&payload); }
  const CodexResponseItemView* response_item() const { return std::get_if<CodexResponseItemView>(&payload); }
};

// Whether a search-mode parse keeps the record: session records always, response items that
// become messages, and the completed thread items that become messages.
bool codex_kept_in_search(const CodexRecordView& record);

// Whether a completed thread item of this type and id becomes a message.
bool codex_thread_item_is_message(std::string_view type, bool has_id);

// Whether a response item of this type becomes a message.
bool codex_response_item_is_message(std::string_view type);

}  // namespace norvane::common::parser
