#include "common/claude/user_record.h"

#include "common/claude/session_envelope.h"
#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeUserRole>) { return codec::strings<ClaudeCodeUserRole>({"user"}); }

constexpr auto codec_schema(codec::Type<ClaudeCodeUserMessageBody>) {
  using R = ClaudeCodeUserMessageBody;
  return codec::record<R>("struct ClaudeCodeUserMessageBody", codec::closed,
                          codec::required("role", &R::role),
                          codec::required("content", &R::content));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeUserMessage>) {
  using R = ClaudeCodeUserMessage;
  using codec::omitted_when_none;
  using codec::required;
  return codec::record<R>("struct ClaudeCodeUserMessage", codec::closed,
                          required("uuid", &R::uuid),
                          required("sessionId", &R::session_id),
                          codec::null_when_none("parentUuid", &R::parent_uuid),
                          required("isSidechain", &R::is_sidechain),
                          omitted_when_none("promptId", &R::prompt_id),
                          omitted_when_none("agentId", &R::agent_id),
                          omitted_when_none("slug", &R::slug),
                          omitted_when_none("sessionKind", &R::session_kind),
                          omitted_when_none("permissionMode", &R::permission_mode),
                          omitted_when_none("promptSource", &R::prompt_source),
                          omitted_when_none("toolUseResult", &R::tool_use_result),
                          omitted_when_none("sourceToolAssistantUUID", &R::source_tool_assistant_uuid),
                          omitted_when_none("toolEndsTurn", &R::tool_ends_turn),
                          omitted_when_none("toolDenialKind", &R::tool_denial_kind),
                          omitted_when_none("sourceToolUseID", &R::source_tool_use_id),
                          omitted_when_none("interruptedByShutdown", &R::interrupted_by_shutdown),
                          omitted_when_none("interruptedMessageId", &R::interrupted_message_id),
                          omitted_when_none("isVisibleInTranscriptOnly", &R::is_visible_in_transcript_only),
                          omitted_when_none("queuePriority", &R::queue_priority),
                          omitted_when_none("userFeedback", &R::user_feedback),
                          omitted_when_none("imagePasteIds", &R::image_paste_ids),
                          omitted_when_none("stackedOriginalInput", &R::stacked_original_input),
                          omitted_when_none("stackedExpansion", &R::stacked_expansion),
                          omitted_when_none("classifierMetaLines", &R::classifier_meta_lines),
                          omitted_when_none("isCompactSummary", &R::is_compact_summary),
                          omitted_when_none("mcpMeta", &R::mcp_meta),
                          omitted_when_none("planContent", &R::plan_content),
                          omitted_when_none("session_id", &R::session_id_snake),
                          omitted_when_none("isMeta", &R::is_meta),
                          omitted_when_none("origin", &R::origin),
                          required("timestamp", &R::timestamp),
                          session_envelope<R, SessionIdKey::declared_elsewhere>(),
                          required("message", &R::message));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeUserMessage>;
}  // namespace norvane::common::codec
