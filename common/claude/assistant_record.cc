#include "common/claude/assistant_record.h"

#include "common/claude/session_envelope.h"
#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantMessageType>) {
  return codec::strings<ClaudeCodeAssistantMessageType>({"message"});
}
constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantRole>) {
  return codec::strings<ClaudeCodeAssistantRole>({"assistant"});
}

constexpr auto codec_schema(codec::Type<ClaudeCodeToolCaller::Direct>) {
  return codec::record<ClaudeCodeToolCaller::Direct>("struct variant ClaudeCodeToolCaller::Direct", codec::closed);
}
constexpr auto codec_schema(codec::Type<ClaudeCodeToolCaller>) {
  return codec::tagged<ClaudeCodeToolCaller>("ClaudeCodeToolCaller", "type", {"direct"});
}

constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantContent::Thinking>) {
  using R = ClaudeCodeAssistantContent::Thinking;
  return codec::record<R>("struct variant ClaudeCodeAssistantContent::Thinking", codec::closed,
                          codec::required("thinking", &R::thinking),
                          codec::required("signature", &R::signature));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantContent::Text>) {
  using R = ClaudeCodeAssistantContent::Text;
  return codec::record<R>("struct variant ClaudeCodeAssistantContent::Text", codec::closed,
                          codec::required("text", &R::text));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantContent::ToolUse>) {
  using R = ClaudeCodeAssistantContent::ToolUse;
  return codec::record<R>("struct variant ClaudeCodeAssistantContent::ToolUse", codec::closed,
                          codec::required("id", &R::id),
                          codec::required("name", &R::name),
                          codec::required("input", &R::input),
                          codec::omitted_when_none("caller", &R::caller),
                          codec::presence_marker("provider_specific_fields", &R::provider_specific_fields));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantContent>) {
  return codec::tagged<ClaudeCodeAssistantContent>("ClaudeCodeAssistantContent", "type",
                                                   {"thinking", "text", "tool_use"});
}

constexpr auto codec_schema(codec::Type<ClaudeCodeContextManagement>) {
  using R = ClaudeCodeContextManagement;
  return codec::record<R>("struct ClaudeCodeContextManagement", codec::closed,
                          codec::required("applied_edits", &R::applied_edits));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantMessageBody>) {
  using R = ClaudeCodeAssistantMessageBody;
  using codec::null_when_none;
  using codec::required;
  return codec::record<R>("struct ClaudeCodeAssistantMessageBody", codec::closed,
                          required("model", &R::model),
                          required("id", &R::id),
                          required("type", &R::type),
                          required("role", &R::role),
                          required("content", &R::content),
                          null_when_none("stop_reason", &R::stop_reason),
                          null_when_none("stop_sequence", &R::stop_sequence),
                          null_when_none("stop_details", &R::stop_details),
                          required("usage", &R::usage),
                          codec::three_states("diagnostics", &R::diagnostics),
                          codec::presence_marker("container", &R::container),
                          codec::three_states("context_management", &R::context_management));
}

constexpr auto codec_schema(codec::Type<ClaudeCodeAssistantMessage>) {
  using R = ClaudeCodeAssistantMessage;
  using codec::omitted_when_none;
  using codec::required;
  return codec::record<R>("struct ClaudeCodeAssistantMessage", codec::closed,
                          codec::null_when_none("parentUuid", &R::parent_uuid),
                          required("isSidechain", &R::is_sidechain),
                          omitted_when_none("agentId", &R::agent_id),
                          omitted_when_none("slug", &R::slug),
                          omitted_when_none("sessionKind", &R::session_kind),
                          omitted_when_none("session_id", &R::session_id_snake),
                          required("message", &R::message),
                          omitted_when_none("requestId", &R::request_id),
                          omitted_when_none("attributionAgent", &R::attribution_agent),
                          omitted_when_none("attributionSkill", &R::attribution_skill),
                          omitted_when_none("attributionMcpServer", &R::attribution_mcp_server),
                          omitted_when_none("attributionMcpTool", &R::attribution_mcp_tool),
                          omitted_when_none("effort", &R::effort),
                          omitted_when_none("error", &R::error),
                          omitted_when_none("isApiErrorMessage", &R::is_api_error_message),
                          omitted_when_none("isAbortedMidStream", &R::is_aborted_mid_stream),
                          omitted_when_none("apiErrorStatus", &R::api_error_status),
                          required("uuid", &R::uuid),
                          required("timestamp", &R::timestamp),
                          session_envelope<R>());
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeAssistantMessage>;
}  // namespace norvane::common::codec
