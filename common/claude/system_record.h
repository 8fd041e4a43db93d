#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/codec/separate_codec.h"
#include "common/json/value.h"
#include "common/timestamp.h"

namespace norvane::common::claude {

// A "system" line: a note Claude Code writes besides the messages ("subtype" names its kind). The
// keys it shares with the other large records have rules of its own, so it declares them itself.
// Members in the writer's key order.
struct ClaudeCodeSystemRecord {
  std::optional<std::string> parent_uuid;  // written as null when absent
  std::optional<std::string> logical_parent_uuid;
  bool is_sidechain = false;
  std::optional<std::string> agent_id;
  std::string subtype;
  std::optional<std::string> content;
  std::optional<std::string> level;
  Timestamp timestamp;
  std::string uuid;
  std::optional<bool> is_meta;
  std::optional<json::Object> compact_metadata;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint64_t> message_count;
  std::optional<std::uint64_t> pending_background_agent_count;
  std::optional<std::uint64_t> pending_workflow_count;
  std::optional<std::uint64_t> hook_count;
  std::optional<json::Array> hook_infos;
  std::optional<json::Array> hook_errors;
  std::optional<json::Array> hook_additional_context;
  std::optional<bool> prevented_continuation;
  std::optional<std::string> stop_reason;
  std::optional<bool> has_output;
  std::optional<std::string> tool_use_id;  // "toolUseID"
  std::optional<std::string> slug;
  std::optional<std::string> url;
  std::optional<std::string> session_id_snake;  // "session_id", independent of "sessionId"
  std::string user_type;
  std::string entrypoint;
  std::string cwd;
  std::string session_id;  // "sessionId"
  std::string version;
  std::string git_branch;
  std::optional<std::string> session_kind;
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeSystemRecord> : SeparateEntryCodec<claude::ClaudeCodeSystemRecord> {};
extern template struct SeparateEntryCodec<claude::ClaudeCodeSystemRecord>;
}  // namespace norvane::common::codec
