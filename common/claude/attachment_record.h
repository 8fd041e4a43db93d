#pragma once

#include <optional>
#include <string>

#include "common/claude/attachment.h"
#include "common/codec/separate_codec.h"
#include "common/timestamp.h"

// An "attachment" line: one attachment with the keys Claude Code keeps beside it. It never becomes
// a message; it is modelled so that the chat is read whole.
namespace norvane::common::claude {

// Unlike the user, assistant and system records, "parentUuid" is a required string here. Members
// in the writer's key order.
struct ClaudeCodeAttachmentRecord {
  std::string parent_uuid;  // "parentUuid"
  bool is_sidechain = false;
  std::optional<std::string> agent_id;
  std::optional<std::string> slug;
  std::optional<std::string> session_kind;
  std::optional<std::string> session_id_snake;  // "session_id", independent of "sessionId"
  ClaudeCodeAttachment attachment;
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
// The table lives in attachment_record.cc.
template <>
struct Codec<claude::ClaudeCodeAttachmentRecord> : SeparateEntryCodec<claude::ClaudeCodeAttachmentRecord> {};
extern template struct SeparateEntryCodec<claude::ClaudeCodeAttachmentRecord>;
}  // namespace norvane::common::codec
