#include "common/claude/bookkeeping_records.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::claude {

using codec::required;
using Kinds = ClaudeCodeBookkeepingRecords;

constexpr auto codec_schema(codec::Type<ClaudeCodeQueueOperation::Enqueue>) {
  using R = ClaudeCodeQueueOperation::Enqueue;
  return codec::record<R>("struct variant ClaudeCodeQueueOperation::Enqueue", codec::closed,
                          required("sessionId", &R::session_id),
                          required("timestamp", &R::timestamp),
                          required("content", &R::content));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeQueueOperation::Dequeue>) {
  using R = ClaudeCodeQueueOperation::Dequeue;
  return codec::record<R>("struct variant ClaudeCodeQueueOperation::Dequeue", codec::closed,
                          required("sessionId", &R::session_id),
                          required("timestamp", &R::timestamp));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeQueueOperation::Remove>) {
  using R = ClaudeCodeQueueOperation::Remove;
  return codec::record<R>("struct variant ClaudeCodeQueueOperation::Remove", codec::closed,
                          required("sessionId", &R::session_id),
                          required("timestamp", &R::timestamp),
                          codec::omitted_when_none("content", &R::content));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeQueueOperation::PopAll>) {
  using R = ClaudeCodeQueueOperation::PopAll;
  return codec::record<R>("struct variant ClaudeCodeQueueOperation::PopAll", codec::closed,
                          required("sessionId", &R::session_id),
                          required("timestamp", &R::timestamp),
                          required("content", &R::content));
}
constexpr auto codec_schema(codec::Type<ClaudeCodeQueueOperation>) {
  return codec::tagged<ClaudeCodeQueueOperation>("ClaudeCodeQueueOperation", "operation",
                                                 {"enqueue", "dequeue", "remove", "popAll"});
}

constexpr auto codec_schema(codec::Type<Kinds::AiTitle>) {
  using R = Kinds::AiTitle;
  return codec::record<R>("struct variant ClaudeCodeRecord::AiTitle", codec::closed,
                          required("sessionId", &R::session_id),
                          required("aiTitle", &R::ai_title));
}
constexpr auto codec_schema(codec::Type<Kinds::LastPrompt>) {
  using R = Kinds::LastPrompt;
  return codec::record<R>("struct variant ClaudeCodeRecord::LastPrompt", codec::closed,
                          required("sessionId", &R::session_id),
                          codec::omitted_when_none("lastPrompt", &R::last_prompt),
                          required("leafUuid", &R::leaf_uuid));
}
constexpr auto codec_schema(codec::Type<Kinds::AtisLatch>) {
  using R = Kinds::AtisLatch;
  return codec::record<R>("struct variant ClaudeCodeRecord::AtisLatch", codec::closed,
                          required("atis", &R::atis),
                          required("sessionId", &R::session_id));
}
constexpr auto codec_schema(codec::Type<Kinds::Mode>) {
  using R = Kinds::Mode;
  return codec::record<R>("struct variant ClaudeCodeRecord::Mode", codec::closed,
                          required("mode", &R::mode),
                          required("sessionId", &R::session_id));
}
constexpr auto codec_schema(codec::Type<Kinds::AgentName>) {
  using R = Kinds::AgentName;
  return codec::record<R>("struct variant ClaudeCodeRecord::AgentName", codec::closed,
                          required("agentName", &R::agent_name),
                          required("sessionId", &R::session_id));
}
constexpr auto codec_schema(codec::Type<Kinds::CustomTitle>) {
  using R = Kinds::CustomTitle;
  return codec::record<R>("struct variant ClaudeCodeRecord::CustomTitle", codec::closed,
                          required("customTitle", &R::custom_title),
                          required("sessionId", &R::session_id));
}
constexpr auto codec_schema(codec::Type<Kinds::ForkContextRef>) {
  using R = Kinds::ForkContextRef;
  return codec::record<R>("struct variant ClaudeCodeRecord::ForkContextRef", codec::closed,
                          required("agentId", &R::agent_id),
                          required("parentSessionId", &R::parent_session_id),
                          required("parentLastUuid", &R::parent_last_uuid),
                          required("contextLength", &R::context_length));
}
constexpr auto codec_schema(codec::Type<Kinds::Started>) {
  using R = Kinds::Started;
  return codec::record<R>("struct variant ClaudeCodeRecord::Started", codec::closed,
                          required("key", &R::key),
                          required("agentId", &R::agent_id));
}
constexpr auto codec_schema(codec::Type<Kinds::PermissionMode>) {
  using R = Kinds::PermissionMode;
  return codec::record<R>("struct variant ClaudeCodeRecord::PermissionMode", codec::closed,
                          required("permissionMode", &R::permission_mode),
                          required("sessionId", &R::session_id));
}
constexpr auto codec_schema(codec::Type<Kinds::Result>) {
  using R = Kinds::Result;
  return codec::record<R>("struct variant ClaudeCodeRecord::Result", codec::closed,
                          required("key", &R::key),
                          required("agentId", &R::agent_id),
                          required("result", &R::result));
}
constexpr auto codec_schema(codec::Type<Kinds::BridgeSession>) {
  using R = Kinds::BridgeSession;
  return codec::record<R>("struct variant ClaudeCodeRecord::BridgeSession", codec::closed,
                          required("sessionId", &R::session_id),
                          required("bridgeSessionId", &R::bridge_session_id),
                          required("lastSequenceNum", &R::last_sequence_num));
}

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template struct SeparateEntryCodec<claude::ClaudeCodeQueueOperation>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AiTitle>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::LastPrompt>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AtisLatch>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Mode>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AgentName>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::CustomTitle>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::ForkContextRef>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Started>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::PermissionMode>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Result>;
template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::BridgeSession>;
}  // namespace norvane::common::codec
