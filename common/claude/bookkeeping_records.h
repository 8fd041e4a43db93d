#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "common/codec/separate_codec.h"
#include "common/json/value.h"
#include "common/timestamp.h"

// The small record kinds in which Claude Code keeps its own bookkeeping. None becomes a message;
// the chat model reads only the two titles.
namespace norvane::common::claude {

// The kinds of ClaudeCodeQueueOperation, named as its members (ClaudeCodeQueueOperation::PopAll).
struct ClaudeCodeQueueOperationKinds {
  struct Enqueue {
    std::string session_id;
    Timestamp timestamp;
    std::string content;
  };
  struct Dequeue {
    std::string session_id;
    Timestamp timestamp;
  };
  struct Remove {
    std::string session_id;
    Timestamp timestamp;
    std::optional<std::string> content;
  };
  struct PopAll {
    std::string session_id;
    Timestamp timestamp;
    std::string content;
  };
};

// A queue operation, tagged by "operation": "enqueue", "dequeue", "remove", "popAll".
struct ClaudeCodeQueueOperation
    : ClaudeCodeQueueOperationKinds,
      std::variant<ClaudeCodeQueueOperationKinds::Enqueue, ClaudeCodeQueueOperationKinds::Dequeue,
                   ClaudeCodeQueueOperationKinds::Remove, ClaudeCodeQueueOperationKinds::PopAll> {
  using variant::variant;
};

// The small kinds of ClaudeCodeRecord, named as its members (ClaudeCodeRecord::AiTitle). Members
// in the writer's key order.
struct ClaudeCodeBookkeepingRecords {
  using QueueOperation = ClaudeCodeQueueOperation;

  struct AiTitle {
    std::string session_id;
    std::string ai_title;
  };
  struct LastPrompt {
    std::string session_id;
    std::optional<std::string> last_prompt;
    std::string leaf_uuid;
  };
  struct AtisLatch {
    std::string atis;
    std::string session_id;
  };
  struct Mode {
    std::string mode;
    std::string session_id;
  };
  struct AgentName {
    std::string agent_name;
    std::string session_id;
  };
  struct CustomTitle {
    std::string custom_title;
    std::string session_id;
  };
  struct ForkContextRef {
    std::string agent_id;
    std::string parent_session_id;
    std::string parent_last_uuid;
    std::uint64_t context_length = 0;
  };
  struct Started {
    std::string key;
    std::string agent_id;
  };
  struct PermissionMode {
    std::string permission_mode;
    std::string session_id;
  };
  struct Result {
    std::string key;
    std::string agent_id;
    json::Value result;  // any value, null included
  };
  struct BridgeSession {
    std::string session_id;
    std::string bridge_session_id;
    std::uint64_t last_sequence_num = 0;
  };
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The tables live in bookkeeping_records.cc.
template <>
struct Codec<claude::ClaudeCodeQueueOperation> : SeparateEntryCodec<claude::ClaudeCodeQueueOperation> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::AiTitle>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AiTitle> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::LastPrompt>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::LastPrompt> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::AtisLatch>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AtisLatch> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::Mode>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Mode> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::AgentName>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AgentName> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::CustomTitle>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::CustomTitle> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::ForkContextRef>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::ForkContextRef> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::Started>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Started> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::PermissionMode>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::PermissionMode> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::Result>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Result> {};
template <>
struct Codec<claude::ClaudeCodeBookkeepingRecords::BridgeSession>
    : SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::BridgeSession> {};

extern template struct SeparateEntryCodec<claude::ClaudeCodeQueueOperation>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AiTitle>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::LastPrompt>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AtisLatch>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Mode>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::AgentName>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::CustomTitle>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::ForkContextRef>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Started>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::PermissionMode>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::Result>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeBookkeepingRecords::BridgeSession>;
}  // namespace norvane::common::codec
