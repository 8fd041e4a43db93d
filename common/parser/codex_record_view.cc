/*
 * Decides which Codex record views become searchable messages; project_message uses the same
 * predicates, so the search filter and the projection agree.
 */
#include "common/parser/codex_record_view.h"

namespace norvane::common::parser {

bool codex_response_item_is_message(std::string_view type) {
  return type == "message" || type == "agent_message" || type == "function_call" ||
         type == "custom_tool_call" || type == "function_call_output" ||
         type == "custom_tool_call_output" || type == "tool_search_call" || type == "tool_search_output";
}

bool codex_thread_item_is_message(std::string_view type, bool has_id) {
  // FunctionCallOutput counts only with an id; every other listed type counts regardless of
  // `has_id`.
  if (type == "FunctionCallOutput") return has_id;
  return type == "CommandExecution" || type == "FileChange" || type == "DynamicToolCall" ||
         type == "McpToolCall" || type == "Extension" || type == "WebSearch" ||
         type == "CollabAgentToolCall" || type == "ImageView";
}

// Session records are kept though they never become messages; events count only as completed
// thread items, using the id's presence.
bool codex_kept_in_search(const CodexRecordView& record) {
  if (record.type == "session_meta") return true;
  if (const auto* item = record.response_item()) return codex_response_item_is_message(item->type);
  if (const auto* event = record.event()) {
    return event->type == "item_completed" &&
           codex_thread_item_is_message(event->thread_item_type, event->thread_item_id.has_value());
  }
  return false;
}

}  // namespace norvane::common::parser
