/*
 * Gives the codec schema of each event message kind and of EventMessage, which tells the kinds
 * apart by "type". Every kind is built through payload::kind with its keys. Each key is marked
 * required, null_when_none or omitted_when_none, or three_states for the audio pair. The tagged
 * schema lists one tag per kind, and EventMessage::tag reads its name back from that list. The
 * codec is compiled once here through the explicit instantiation at the end.
 */
#include "common/codex/event_message.h"

#include "common/codec/separate_codec_definition.h"
#include "common/codex/payload_kind.h"

namespace norvane::common::codex {

namespace event_message {

using codec::null_when_none;
using codec::omitted_when_none;
using codec::required;

using payload::kind;

constexpr auto codec_schema(codec::Type<TaskStarted>) {
  using R = TaskStarted;
  // model_context_window is written as null when none, while started_at is left out instead.
  return kind<R>("struct variant EventMessage::TaskStarted", required("turn_id", &R::turn_id),
                 null_when_none("model_context_window", &R::model_context_window),
                 required("collaboration_mode_kind", &R::collaboration_mode_kind),
                 omitted_when_none("started_at", &R::started_at));
}

constexpr auto codec_schema(codec::Type<TaskComplete>) {
  using R = TaskComplete;
  // Only turn_id is required. last_agent_message is written as null when none, and every timing
  // and error field is left out.
  return kind<R>(
      "struct variant EventMessage::TaskComplete", required("turn_id", &R::turn_id),
      null_when_none("last_agent_message", &R::last_agent_message), omitted_when_none("started_at", &R::started_at),
      omitted_when_none("completed_at", &R::completed_at), omitted_when_none("duration_ms", &R::duration_ms),
      omitted_when_none("time_to_first_token_ms", &R::time_to_first_token_ms), omitted_when_none("error", &R::error));
}

constexpr auto codec_schema(codec::Type<ThreadSettingsApplied>) {
  using R = ThreadSettingsApplied;
  return kind<R>("struct variant EventMessage::ThreadSettingsApplied", required("thread_settings", &R::thread_settings),
                 omitted_when_none("thread_id", &R::thread_id));
}

constexpr auto codec_schema(codec::Type<ThreadGoalUpdated>) {
  using R = ThreadGoalUpdated;
  // The JSON keys here are camelCase ("threadId", "turnId"), while the members are snake_case; the
  // schema alone carries that mapping.
  return kind<R>("struct variant EventMessage::ThreadGoalUpdated", required("threadId", &R::thread_id),
                 omitted_when_none("turnId", &R::turn_id), required("goal", &R::goal));
}

constexpr auto codec_schema(codec::Type<ContextCompacted>) {
  // ContextCompacted carries no fields of its own.
  return kind<ContextCompacted>("struct variant EventMessage::ContextCompacted");
}

constexpr auto codec_schema(codec::Type<TurnAborted>) {
  using R = TurnAborted;
  // turn_id and reason are required, and the three timing fields are left out when none.
  return kind<R>("struct variant EventMessage::TurnAborted", required("turn_id", &R::turn_id),
                 required("reason", &R::reason), omitted_when_none("started_at", &R::started_at),
                 omitted_when_none("completed_at", &R::completed_at),
                 omitted_when_none("duration_ms", &R::duration_ms));
}

constexpr auto codec_schema(codec::Type<TokenCount>) {
  using R = TokenCount;
  // Both fields are written as null when none, so a written TokenCount always has both keys.
  return kind<R>("struct variant EventMessage::TokenCount", null_when_none("info", &R::info),
                 null_when_none("rate_limits", &R::rate_limits));
}

constexpr auto codec_schema(codec::Type<ItemCompleted>) {
  using R = ItemCompleted;
  // item, thread_id and turn_id are required, and the millisecond times are left out when none.
  return kind<R>("struct variant EventMessage::ItemCompleted", required("item", &R::item),
                 required("thread_id", &R::thread_id), required("turn_id", &R::turn_id),
                 omitted_when_none("started_at_ms", &R::started_at_ms),
                 omitted_when_none("completed_at_ms", &R::completed_at_ms));
}

constexpr auto codec_schema(codec::Type<UserMessage>) {
  using R = UserMessage;
  // audio and local_audio keep an absent key apart from null. Every other key except client_id is
  // required.
  return kind<R>("struct variant EventMessage::UserMessage", omitted_when_none("client_id", &R::client_id),
                 required("message", &R::message), required("images", &R::images),
                 required("local_images", &R::local_images), codec::three_states("audio", &R::audio),
                 codec::three_states("local_audio", &R::local_audio), required("text_elements", &R::text_elements));
}

constexpr auto codec_schema(codec::Type<AgentMessage>) {
  using R = AgentMessage;
  return kind<R>("struct variant EventMessage::AgentMessage", required("message", &R::message),
                 required("phase", &R::phase), null_when_none("memory_citation", &R::memory_citation));
}

constexpr auto codec_schema(codec::Type<AgentReasoning>) {
  return kind<AgentReasoning>("struct variant EventMessage::AgentReasoning", required("text", &AgentReasoning::text));
}

constexpr auto codec_schema(codec::Type<WebSearchEnd>) {
  using R = WebSearchEnd;
  return kind<R>("struct variant EventMessage::WebSearchEnd", required("call_id", &R::call_id),
                 omitted_when_none("query", &R::query), omitted_when_none("action", &R::action),
                 omitted_when_none("results", &R::results));
}

constexpr auto codec_schema(codec::Type<McpToolCallEnd>) {
  using R = McpToolCallEnd;
  // duration, invocation and result are required, and the rest are left out when none.
  return kind<R>("struct variant EventMessage::McpToolCallEnd", required("call_id", &R::call_id),
                 omitted_when_none("action_name", &R::action_name), omitted_when_none("app_name", &R::app_name),
                 omitted_when_none("connector_id", &R::connector_id), required("duration", &R::duration),
                 required("invocation", &R::invocation), omitted_when_none("read_only_hint", &R::read_only_hint),
                 omitted_when_none("link_id", &R::link_id), omitted_when_none("plugin_id", &R::plugin_id),
                 required("result", &R::result));
}

constexpr auto codec_schema(codec::Type<PatchApplyEnd>) {
  using R = PatchApplyEnd;
  return kind<R>("struct variant EventMessage::PatchApplyEnd", required("call_id", &R::call_id),
                 required("changes", &R::changes), required("status", &R::status), required("stderr", &R::stderr_text),
                 required("stdout", &R::stdout_text), required("success", &R::success),
                 required("turn_id", &R::turn_id));
}

constexpr auto codec_schema(codec::Type<SubAgentActivity>) {
  using R = SubAgentActivity;
  return kind<R>("struct variant EventMessage::SubAgentActivity", required("event_id", &R::event_id),
                 required("kind", &R::kind), required("agent_thread_id", &R::agent_thread_id),
                 required("agent_path", &R::agent_path), required("occurred_at_ms", &R::occurred_at_ms));
}

}  // namespace event_message

constexpr auto codec_schema(codec::Type<EventMessage>) {
  // tag() looks names up in this list by index(), so the i-th name is the one returned for
  // alternative i. A new kind needs its tag at the matching position.
  return codec::tagged<EventMessage>(
      "EventMessage", "type",
      {"task_started", "task_complete", "thread_settings_applied", "thread_goal_updated", "context_compacted",
       "turn_aborted", "token_count", "item_completed", "user_message", "agent_message", "agent_reasoning",
       "web_search_end", "mcp_tool_call_end", "patch_apply_end", "sub_agent_activity"});
}

std::string_view EventMessage::tag() const { return codec::schema_of<EventMessage>.tags[index()]; }

}  // namespace norvane::common::codex

// Paired with the header's extern declaration, so the EventMessage codec is compiled in this file
// only.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::EventMessage>;
