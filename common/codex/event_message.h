#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "common/codex/thread_goal.h"
#include "common/codex/thread_item.h"

// What Codex recorded while a conversation ran: the payload of an "event_msg" line, tagged by
// "type". Every kind is open: a key it does not declare is passed over while reading, and the line
// then fails the round trip.
namespace norvane::common::codex {

namespace event_message {

using codec::null_when_none;
using codec::omitted_when_none;
using codec::required;
using json::Value;

struct TaskStarted {
  std::string turn_id;
  std::optional<std::uint64_t> model_context_window;
  std::string collaboration_mode_kind;
  std::optional<std::int64_t> started_at;
};
constexpr auto codec_schema(codec::Type<TaskStarted>) {
  using R = TaskStarted;
  return codec::record<R>("struct variant EventMessage::TaskStarted", codec::open, required("turn_id", &R::turn_id),
                          null_when_none("model_context_window", &R::model_context_window),
                          required("collaboration_mode_kind", &R::collaboration_mode_kind),
                          omitted_when_none("started_at", &R::started_at));
}

struct TaskComplete {
  std::string turn_id;
  std::optional<std::string> last_agent_message;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> duration_ms;
  std::optional<std::int64_t> time_to_first_token_ms;
  std::optional<Value> error;
};
constexpr auto codec_schema(codec::Type<TaskComplete>) {
  using R = TaskComplete;
  return codec::record<R>("struct variant EventMessage::TaskComplete", codec::open, required("turn_id", &R::turn_id),
                          null_when_none("last_agent_message", &R::last_agent_message),
                          omitted_when_none("started_at", &R::started_at),
                          omitted_when_none("completed_at", &R::completed_at),
                          omitted_when_none("duration_ms", &R::duration_ms),
                          omitted_when_none("time_to_first_token_ms", &R::time_to_first_token_ms),
                          omitted_when_none("error", &R::error));
}

struct ThreadGoalUpdated {
  std::string thread_id;
  std::optional<std::string> turn_id;
  ThreadGoal goal;
};
constexpr auto codec_schema(codec::Type<ThreadGoalUpdated>) {
  using R = ThreadGoalUpdated;
  return codec::record<R>("struct variant EventMessage::ThreadGoalUpdated", codec::open,
                          required("threadId", &R::thread_id), omitted_when_none("turnId", &R::turn_id),
                          required("goal", &R::goal));
}

// No fields: only {"type":"context_compacted"} survives the round trip.
struct ContextCompacted {};
constexpr auto codec_schema(codec::Type<ContextCompacted>) {
  return codec::record<ContextCompacted>("struct variant EventMessage::ContextCompacted", codec::open);
}

struct TurnAborted {
  std::string turn_id;
  std::string reason;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> duration_ms;
};
constexpr auto codec_schema(codec::Type<TurnAborted>) {
  using R = TurnAborted;
  return codec::record<R>("struct variant EventMessage::TurnAborted", codec::open, required("turn_id", &R::turn_id),
                          required("reason", &R::reason), omitted_when_none("started_at", &R::started_at),
                          omitted_when_none("completed_at", &R::completed_at),
                          omitted_when_none("duration_ms", &R::duration_ms));
}

struct ItemCompleted {
  // Held apart: a thread item is far larger than most events.
  std::unique_ptr<ThreadItem> item;
  std::string thread_id;
  std::string turn_id;
  std::optional<std::int64_t> started_at_ms;
  std::optional<std::int64_t> completed_at_ms;
};
constexpr auto codec_schema(codec::Type<ItemCompleted>) {
  using R = ItemCompleted;
  return codec::record<R>("struct variant EventMessage::ItemCompleted", codec::open, required("item", &R::item),
                          required("thread_id", &R::thread_id), required("turn_id", &R::turn_id),
                          omitted_when_none("started_at_ms", &R::started_at_ms),
                          omitted_when_none("completed_at_ms", &R::completed_at_ms));
}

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
constexpr auto codec_schema(codec::Type<UserMessage>) {
  using R = UserMessage;
  return codec::record<R>("struct variant EventMessage::UserMessage", codec::open,
                          omitted_when_none("client_id", &R::client_id), required("message", &R::message),
                          required("images", &R::images), required("local_images", &R::local_images),
                          codec::three_states("audio", &R::audio), codec::three_states("local_audio", &R::local_audio),
                          required("text_elements", &R::text_elements));
}

struct AgentMessage {
  std::string message;
  std::string phase;
  std::optional<Value> memory_citation;
};
constexpr auto codec_schema(codec::Type<AgentMessage>) {
  using R = AgentMessage;
  return codec::record<R>("struct variant EventMessage::AgentMessage", codec::open, required("message", &R::message),
                          required("phase", &R::phase), null_when_none("memory_citation", &R::memory_citation));
}

struct AgentReasoning {
  std::string text;
};
constexpr auto codec_schema(codec::Type<AgentReasoning>) {
  return codec::record<AgentReasoning>("struct variant EventMessage::AgentReasoning", codec::open,
                                       required("text", &AgentReasoning::text));
}

struct WebSearchEnd {
  std::string call_id;
  std::optional<std::string> query;
  std::optional<Value> action;
  std::optional<std::vector<Value>> results;
};
constexpr auto codec_schema(codec::Type<WebSearchEnd>) {
  using R = WebSearchEnd;
  return codec::record<R>("struct variant EventMessage::WebSearchEnd", codec::open, required("call_id", &R::call_id),
                          omitted_when_none("query", &R::query), omitted_when_none("action", &R::action),
                          omitted_when_none("results", &R::results));
}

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
constexpr auto codec_schema(codec::Type<McpToolCallEnd>) {
  using R = McpToolCallEnd;
  return codec::record<R>("struct variant EventMessage::McpToolCallEnd", codec::open,
                          required("call_id", &R::call_id), omitted_when_none("action_name", &R::action_name),
                          omitted_when_none("app_name", &R::app_name),
                          omitted_when_none("connector_id", &R::connector_id), required("duration", &R::duration),
                          required("invocation", &R::invocation),
                          omitted_when_none("read_only_hint", &R::read_only_hint),
                          omitted_when_none("link_id", &R::link_id), omitted_when_none("plugin_id", &R::plugin_id),
                          required("result", &R::result));
}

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
constexpr auto codec_schema(codec::Type<PatchApplyEnd>) {
  using R = PatchApplyEnd;
  return codec::record<R>("struct variant EventMessage::PatchApplyEnd", codec::open, required("call_id", &R::call_id),
                          required("changes", &R::changes), required("status", &R::status),
                          required("stderr", &R::stderr_text), required("stdout", &R::stdout_text),
                          required("success", &R::success), required("turn_id", &R::turn_id));
}

struct SubAgentActivity {
  std::string event_id;
  std::string kind;
  std::string agent_thread_id;
  std::string agent_path;
  std::int64_t occurred_at_ms = 0;
};
constexpr auto codec_schema(codec::Type<SubAgentActivity>) {
  using R = SubAgentActivity;
  return codec::record<R>("struct variant EventMessage::SubAgentActivity", codec::open,
                          required("event_id", &R::event_id), required("kind", &R::kind),
                          required("agent_thread_id", &R::agent_thread_id), required("agent_path", &R::agent_path),
                          required("occurred_at_ms", &R::occurred_at_ms));
}

}  // namespace event_message

// The kinds in declaration order: the order of the "unknown variant" list and of integer tags.
struct EventMessage
    : std::variant<event_message::TaskStarted, event_message::TaskComplete, codec::Unmodelled<2>,
                   event_message::ThreadGoalUpdated, event_message::ContextCompacted, event_message::TurnAborted,
                   codec::Unmodelled<6>, event_message::ItemCompleted, event_message::UserMessage,
                   event_message::AgentMessage, event_message::AgentReasoning, event_message::WebSearchEnd,
                   event_message::McpToolCallEnd, event_message::PatchApplyEnd, event_message::SubAgentActivity> {
  using variant::variant;
  using TaskStarted = event_message::TaskStarted;
  using TaskComplete = event_message::TaskComplete;
  using ThreadGoalUpdated = event_message::ThreadGoalUpdated;
  using ContextCompacted = event_message::ContextCompacted;
  using TurnAborted = event_message::TurnAborted;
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
constexpr auto codec_schema(codec::Type<EventMessage>) {
  return codec::tagged<EventMessage>(
      "EventMessage", "type",
      {"task_started", "task_complete", "thread_settings_applied", "thread_goal_updated", "context_compacted",
       "turn_aborted", "token_count", "item_completed", "user_message", "agent_message", "agent_reasoning",
       "web_search_end", "mcp_tool_call_end", "patch_apply_end", "sub_agent_activity"});
}

}  // namespace norvane::common::codex

// Read and written in event_message.cc only, so that the fifteen kinds are instantiated once.
template <>
struct norvane::common::codec::Codec<norvane::common::codex::EventMessage> {
  using EventMessage = norvane::common::codex::EventMessage;
  static Status read(const Value& v, EventMessage& out, Context cx);
  static Value write(const EventMessage& event);
  static bool matches(const EventMessage& event, const Value& v);
};
