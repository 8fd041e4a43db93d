#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/claude/usage.h"
#include "common/codec/separate_codec.h"
#include "common/codec/value_codecs.h"
#include "common/json/value.h"
#include "common/timestamp.h"

// An "assistant" line: one model message with its content blocks, stop information and usage,
// and the keys Claude Code keeps beside it.
namespace norvane::common::claude {

// The single values of the body's "type" and "role".
enum class ClaudeCodeAssistantMessageType { message };
enum class ClaudeCodeAssistantRole { assistant };

// The kinds of ClaudeCodeToolCaller, named as its members.
struct ClaudeCodeToolCallerKinds {
  struct Direct {};
};

// Who made a tool call, tagged by "type" with the single kind "direct".
struct ClaudeCodeToolCaller : ClaudeCodeToolCallerKinds, std::variant<ClaudeCodeToolCallerKinds::Direct> {
  using variant::variant;
};

// The kinds of ClaudeCodeAssistantContent, named as its members (ClaudeCodeAssistantContent::ToolUse).
struct ClaudeCodeAssistantContentKinds {
  struct Thinking {
    std::string thinking;
    std::string signature;  // emptied for search
  };
  struct Text {
    std::string text;
  };
  struct ToolUse {
    std::string id;
    std::string name;
    json::Object input;
    std::optional<ClaudeCodeToolCaller> caller;
    bool provider_specific_fields = false;  // a presence marker: given as null (or {}), written as null
  };
};

// One content block, tagged by "type": "thinking", "text", "tool_use".
struct ClaudeCodeAssistantContent
    : ClaudeCodeAssistantContentKinds,
      std::variant<ClaudeCodeAssistantContentKinds::Thinking, ClaudeCodeAssistantContentKinds::Text,
                   ClaudeCodeAssistantContentKinds::ToolUse> {
  using variant::variant;
};

struct ClaudeCodeContextManagement {
  codec::EmptyArray applied_edits;  // always []
};

// The value of "message". The stop keys are written as null when absent; "diagnostics" and
// "context_management" keep null apart from absence.
struct ClaudeCodeAssistantMessageBody {
  std::string model;
  std::string id;
  ClaudeCodeAssistantMessageType type = ClaudeCodeAssistantMessageType::message;
  ClaudeCodeAssistantRole role = ClaudeCodeAssistantRole::assistant;
  std::vector<ClaudeCodeAssistantContent> content;
  std::optional<std::string> stop_reason;
  std::optional<std::string> stop_sequence;
  std::optional<std::string> stop_details;
  ClaudeCodeUsage usage;
  codec::ThreeState<json::Object> diagnostics;
  bool container = false;  // a presence marker
  codec::ThreeState<ClaudeCodeContextManagement> context_management;
};

// The assistant record. The keys it shares with the other large records have rules of its own,
// so it declares them itself. Members in the writer's key order.
struct ClaudeCodeAssistantMessage {
  std::optional<std::string> parent_uuid;  // written as null when absent
  bool is_sidechain = false;
  std::optional<std::string> agent_id;
  std::optional<std::string> slug;
  std::optional<std::string> session_kind;
  std::optional<std::string> session_id_snake;  // "session_id", independent of "sessionId"
  ClaudeCodeAssistantMessageBody message;
  std::optional<std::string> request_id;
  std::optional<std::string> attribution_agent;
  std::optional<std::string> attribution_skill;
  std::optional<std::string> attribution_mcp_server;
  std::optional<std::string> attribution_mcp_tool;
  std::optional<std::string> effort;
  std::optional<std::string> error;
  std::optional<bool> is_api_error_message;
  std::optional<bool> is_aborted_mid_stream;
  std::optional<std::uint16_t> api_error_status;
  std::string uuid;
  Timestamp timestamp;
  std::string user_type;
  std::string entrypoint;
  std::string cwd;
  std::string session_id;  // "sessionId"
  std::string version;
  std::string git_branch;
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeAssistantMessage> : SeparateEntryCodec<claude::ClaudeCodeAssistantMessage> {};
extern template struct SeparateEntryCodec<claude::ClaudeCodeAssistantMessage>;
}  // namespace norvane::common::codec
