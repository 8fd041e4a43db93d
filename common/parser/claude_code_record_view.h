#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"

// What the chat model reads of a Claude Code record (see codex_record_view.h for why views).
namespace norvane::common::parser {

// A block of a tool result's list content: "text" {text}, "tool_reference" {tool_name}, "image".
struct ClaudeCodeToolResultPart {
  std::string_view type;
  std::string_view text;
  std::optional<std::string_view> tool_name;
};

// A block of a "user" record's content list: "text", "tool_result" or "image".
struct ClaudeCodeUserBlock {
  std::string_view type;
  std::string_view text;         // "text"
  std::string_view tool_use_id;  // "tool_result"
  bool is_error = false;
  std::optional<std::string_view> content_text;            // a string content
  std::optional<std::vector<ClaudeCodeToolResultPart>> content_parts;  // a list content
};

// A block of an "assistant" record's content: "thinking", "text" or "tool_use".
struct ClaudeCodeAssistantBlock {
  std::string_view type;
  std::string_view text;  // the "thinking" text, or the "text"
  std::string_view id;    // "tool_use"
  std::string_view name;
  const json::Object* input = nullptr;
};

// A "user" record's "toolUseResult".
struct ClaudeCodeToolUseResult {
  enum class Shape { text, shell, file, deferred_tool_search, object, array };
  Shape shape = Shape::text;
  std::string_view text;  // a string result
  std::string_view stdout_text;
  std::string_view stderr_text;
  bool is_image = false;
  std::string_view file_path;
  std::string_view file_content;
  const json::Object* object = nullptr;  // any other object
  const json::Array* array = nullptr;    // an array
  // A deferred tool search result as JSON text, by its own writer.
  std::function<Result<std::string>()> write_deferred_tool_search;
};

struct ClaudeCodeRecordView {
  std::string_view type;  // "user", "assistant", "ai-title", "custom-title", ...
  std::int64_t timestamp_ms = 0;
  // "user"
  std::string_view uuid;
  bool is_meta = false;
  std::optional<std::string_view> content_text;   // a string content
  std::vector<ClaudeCodeUserBlock> user_blocks;   // a list content
  std::optional<ClaudeCodeToolUseResult> tool_use_result;
  // "assistant"
  std::string_view message_id;
  std::vector<ClaudeCodeAssistantBlock> assistant_blocks;
  // "ai-title" / "custom-title"
  std::string_view title;
};

}  // namespace norvane::common::parser
