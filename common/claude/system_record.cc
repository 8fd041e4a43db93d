#include "common/claude/system_record.h"

#include "common/claude/session_envelope.h"
#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeSystemRecord>) {
  using R = ClaudeCodeSystemRecord;
  using codec::omitted_when_none;
  using codec::required;
  return codec::record<R>("struct ClaudeCodeSystemRecord", codec::closed,
                          codec::null_when_none("parentUuid", &R::parent_uuid),
                          omitted_when_none("logicalParentUuid", &R::logical_parent_uuid),
                          required("isSidechain", &R::is_sidechain),
                          omitted_when_none("agentId", &R::agent_id),
                          required("subtype", &R::subtype),
                          omitted_when_none("content", &R::content),
                          omitted_when_none("level", &R::level),
                          required("timestamp", &R::timestamp),
                          required("uuid", &R::uuid),
                          omitted_when_none("isMeta", &R::is_meta),
                          omitted_when_none("compactMetadata", &R::compact_metadata),
                          omitted_when_none("durationMs", &R::duration_ms),
                          omitted_when_none("messageCount", &R::message_count),
                          omitted_when_none("pendingBackgroundAgentCount", &R::pending_background_agent_count),
                          omitted_when_none("pendingWorkflowCount", &R::pending_workflow_count),
                          omitted_when_none("hookCount", &R::hook_count),
                          omitted_when_none("hookInfos", &R::hook_infos),
                          omitted_when_none("hookErrors", &R::hook_errors),
                          omitted_when_none("hookAdditionalContext", &R::hook_additional_context),
                          omitted_when_none("preventedContinuation", &R::prevented_continuation),
                          omitted_when_none("stopReason", &R::stop_reason),
                          omitted_when_none("hasOutput", &R::has_output),
                          omitted_when_none("toolUseID", &R::tool_use_id),
                          omitted_when_none("slug", &R::slug),
                          omitted_when_none("url", &R::url),
                          omitted_when_none("session_id", &R::session_id_snake),
                          session_envelope<R>(),
                          omitted_when_none("sessionKind", &R::session_kind));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeSystemRecord>;
}  // namespace norvane::common::codec
