#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/claude/origin.h"
#include "common/claude/tool_use_result.h"
#include "common/claude/user_content.h"
#include "common/codec/separate_codec.h"
#include "common/json/value.h"
#include "common/timestamp.h"

// A "user" line: the user's prompt, or the results of tool uses, with the keys Claude Code keeps
// beside them.
namespace norvane::common::claude {

// The one role a user message has: "user".
enum class ClaudeCodeUserRole { user };

// The value of "message".
struct ClaudeCodeUserMessageBody {
  ClaudeCodeUserRole role = ClaudeCodeUserRole::user;
  ClaudeCodeUserContent content;
};

// The user record. The keys it shares with the other large records have rules of its own, so it
// declares them itself. Members in the writer's key order.
struct ClaudeCodeUserMessage {
  std::string uuid;
  std::string session_id;                  // "sessionId"
  std::optional<std::string> parent_uuid;  // written as null when absent
  bool is_sidechain = false;
  std::optional<std::string> prompt_id;
  std::optional<std::string> agent_id;
  std::optional<std::string> slug;
  std::optional<std::string> session_kind;
  std::optional<std::string> permission_mode;
  std::optional<std::string> prompt_source;
  std::optional<ClaudeCodeToolUseResult> tool_use_result;
  std::optional<std::string> source_tool_assistant_uuid;
  std::optional<bool> tool_ends_turn;
  std::optional<std::string> tool_denial_kind;
  std::optional<std::string> source_tool_use_id;
  std::optional<bool> interrupted_by_shutdown;
  std::optional<std::string> interrupted_message_id;
  std::optional<bool> is_visible_in_transcript_only;
  std::optional<std::string> queue_priority;
  std::optional<std::string> user_feedback;
  std::optional<std::vector<std::uint64_t>> image_paste_ids;
  std::optional<std::string> stacked_original_input;
  std::optional<bool> stacked_expansion;
  std::optional<std::string> classifier_meta_lines;
  std::optional<bool> is_compact_summary;
  std::optional<json::Object> mcp_meta;
  std::optional<std::string> plan_content;
  std::optional<std::string> session_id_snake;  // "session_id", independent of "sessionId"
  std::optional<bool> is_meta;
  std::optional<ClaudeCodeOrigin> origin;
  Timestamp timestamp;
  std::string user_type;
  std::string entrypoint;
  std::string cwd;
  std::string version;
  std::string git_branch;
  ClaudeCodeUserMessageBody message;
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeUserMessage> : SeparateEntryCodec<claude::ClaudeCodeUserMessage> {};
extern template struct SeparateEntryCodec<claude::ClaudeCodeUserMessage>;
}  // namespace norvane::common::codec
