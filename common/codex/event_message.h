#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codec/value_codecs.h"
#include "common/codex/thread_goal.h"
#include "common/codex/thread_item.h"
#include "common/codex/thread_settings.h"
#include "common/codex/token_count.h"

// What Codex recorded while a conversation ran: the payload of an "event_msg" line, tagged by
// "type". Every kind is open: a key it does not declare is passed over while reading, and the line
// then fails the round trip.
namespace norvane::common::codex {

namespace event_message {

using json::Value;

struct TaskStarted {
  std::string turn_id;
  std::optional<std::uint64_t> model_context_window;
  std::string collaboration_mode_kind;
  std::optional<std::int64_t> started_at;
};

struct TaskComplete {
  std::string turn_id;
  std::optional<std::string> last_agent_message;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> time_to_first_token_ms;
  std::optional<Value> error;
};

struct ThreadSettingsApplied {
  ThreadSettings thread_settings;
  std::optional<std::string> thread_id;
};

struct ThreadGoalUpdated {
  std::string thread_id;
  std::optional<std::string> turn_id;
  ThreadGoal goal;
};

// No fields: only {"type":"context_compacted"} survives the round trip.
struct ContextCompacted {};

struct TurnAborted {
  std::string turn_id;
  std::string reason;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> duration_ms;
};

struct TokenCount {
  std::optional<TokenCountInfo> info;
  std::optional<RateLimits> rate_limits;
};

struct ItemCompleted {
  // Held apart: a thread item is far larger than most events.
  std::unique_ptr<ThreadItem> item;
  std::string thread_id;
  std::string turn_id;
  std::optional<std::int64_t> started_at_ms;
  std::optional<std::int64_t> completed_at_ms;
};

struct UserMessage {
  std::optional<std::string> client_id;
  std::string message;
  // The media and text elements are held unchanged; their inner forms are not modelled.
  std::vector<Value> images;
  std::vector<Value> local_images;
  codec::ThreeState<std::vector<Value>> audio;
  codec::ThreeState<std::vector<Value>> local_audio;
  std::vector<Value> text_elements;
};

struct AgentMessage {
  std::string message;
  std::string phase;
  std::optional<Value> memory_citation;
};

struct AgentReasoning {
  std::string text;
};

struct WebSearchEnd {
  std::string call_id;
  std::optional<std::string> query;
  std::optional<Value> action;
  std::optional<std::vector<Value>> results;
};

struct McpToolCallEnd {
  std::string call_id;
  std::optional<std::string> action_name;
  std::optional<std::string> app_name;
  std::optional<std::string> connector_id;
  // Held unchanged: not the `Duration` record of thread items.
  Value duration;
  Value invocation;
  std::optional<bool> read_only_hint;
  std::optional<std::string> link_id;
  std::optional<std::string> plugin_id;
  Value result;
};

struct PatchApplyEnd {
  std::string call_id;
  // Held unchanged: not read as `FileChange` records.
  Value changes;
  std::string status;
  std::string stderr_text;
  std::string stdout_text;
  bool success = false;
  std::string turn_id;
};

struct SubAgentActivity {
  std::string event_id;
  std::string kind;
  std::string agent_thread_id;
  std::string agent_path;
  std::int64_t occurred_at_ms = 0;
};

}  // namespace event_message

// The kinds in declaration order: the order of the "unknown variant" list and of integer tags.
struct EventMessage
    : std::variant<event_message::TaskStarted, event_message::TaskComplete, event_message::ThreadSettingsApplied,
                   event_message::ThreadGoalUpdated, event_message::ContextCompacted, event_message::TurnAborted,
                   event_message::TokenCount, event_message::ItemCompleted, event_message::UserMessage,
                   event_message::AgentMessage, event_message::AgentReasoning, event_message::WebSearchEnd,
                   event_message::McpToolCallEnd, event_message::PatchApplyEnd, event_message::SubAgentActivity> {
  using variant::variant;
  using TaskStarted = event_message::TaskStarted;
  using TaskComplete = event_message::TaskComplete;
  using ThreadSettingsApplied = event_message::ThreadSettingsApplied;
  using ThreadGoalUpdated = event_message::ThreadGoalUpdated;
  using ContextCompacted = event_message::ContextCompacted;
  using TurnAborted = event_message::TurnAborted;
  using TokenCount = event_message::TokenCount;
  using ItemCompleted = event_message::ItemCompleted;
  using UserMessage = event_message::UserMessage;
  using AgentMessage = event_message::AgentMessage;
  using AgentReasoning = event_message::AgentReasoning;
  using WebSearchEnd = event_message::WebSearchEnd;
  using McpToolCallEnd = event_message::McpToolCallEnd;
  using PatchApplyEnd = event_message::PatchApplyEnd;
  using SubAgentActivity = event_message::SubAgentActivity;

  // The kind's tag: "task_started", "item_completed", ...
  std::string_view tag() const;
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

// Read and written in event_message.cc only, where the tables of the fifteen kinds are.
template <>
struct Codec<codex::EventMessage> : SeparateCodec<codex::EventMessage> {};
extern template struct SeparateCodec<codex::EventMessage>;

}  // namespace norvane::common::codec
