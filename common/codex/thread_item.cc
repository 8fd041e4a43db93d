/*
 * Gives the JSON schemas of the thread item kinds and binds them into one enumeration chosen by a
 * "type" key whose value is the kind's name, such as "CommandExecution". Each kind's schema is
 * built by the shared kind helper, listing its keys in field order. Optional fields are marked
 * omitted_when_none unless a schema says otherwise. The tag list is also where ThreadItem::tag
 * finds its names, and the text writers at the end use the codec instantiated here.
 */
#include "common/codex/thread_item.h"

#include "common/codec/separate_codec_definition.h"
#include "common/codec/text.h"
#include "common/codex/payload_kind.h"

namespace norvane::common::codex {

namespace thread_item {

using codec::omitted_when_none;
using codec::required;

using payload::kind;

// The keys "stdout" and "stderr" map to the fields stdout_text and stderr_text.
constexpr auto codec_schema(codec::Type<CommandExecution>) {
  using R = CommandExecution;
  return kind<R>("struct variant ThreadItem::CommandExecution", required("id", &R::id),
                 omitted_when_none("process_id", &R::process_id), required("command", &R::command),
                 required("cwd", &R::cwd), required("parsed_cmd", &R::parsed_cmd), required("source", &R::source),
                 required("status", &R::status), required("exit_code", &R::exit_code),
                 omitted_when_none("stdout", &R::stdout_text), omitted_when_none("stderr", &R::stderr_text),
                 omitted_when_none("aggregated_output", &R::aggregated_output),
                 omitted_when_none("formatted_output", &R::formatted_output), required("duration", &R::duration));
}

constexpr auto codec_schema(codec::Type<Reasoning>) {
  using R = Reasoning;
  return kind<R>("struct variant ThreadItem::Reasoning", required("id", &R::id),
                 required("summary_text", &R::summary_text), required("raw_content", &R::raw_content));
}

constexpr auto codec_schema(codec::Type<AgentMessage>) {
  using R = AgentMessage;
  return kind<R>("struct variant ThreadItem::AgentMessage", required("id", &R::id), required("content", &R::content),
                 omitted_when_none("phase", &R::phase), omitted_when_none("delivery", &R::delivery),
                 omitted_when_none("questions", &R::questions),
                 omitted_when_none("memory_citation", &R::memory_citation));
}

constexpr auto codec_schema(codec::Type<UserMessage>) {
  using R = UserMessage;
  return kind<R>("struct variant ThreadItem::UserMessage", required("id", &R::id),
                 omitted_when_none("client_id", &R::client_id), required("content", &R::content));
}

constexpr auto codec_schema(codec::Type<FileChange>) {
  using R = FileChange;
  return kind<R>("struct variant ThreadItem::FileChange", required("id", &R::id), required("changes", &R::changes),
                 required("status", &R::status), omitted_when_none("stdout", &R::stdout_text),
                 omitted_when_none("stderr", &R::stderr_text));
}

// content_items and duration write null when none, whereas McpToolCall requires its duration.
constexpr auto codec_schema(codec::Type<DynamicToolCall>) {
  using R = DynamicToolCall;
  return kind<R>("struct variant ThreadItem::DynamicToolCall", required("id", &R::id), required("tool", &R::tool),
                 omitted_when_none("namespace", &R::namespace_name), required("arguments", &R::arguments),
                 required("status", &R::status), codec::null_when_none("content_items", &R::content_items),
                 required("success", &R::success), codec::null_when_none("duration", &R::duration));
}

// The camelCase keys, from "connectorId" to "pluginId", sit beside single-word ones, and the
// struct names them in snake_case.
constexpr auto codec_schema(codec::Type<McpToolCall>) {
  using R = McpToolCall;
  return kind<R>("struct variant ThreadItem::McpToolCall", required("id", &R::id), required("server", &R::server),
                 required("tool", &R::tool), required("arguments", &R::arguments),
                 omitted_when_none("connectorId", &R::connector_id), omitted_when_none("linkId", &R::link_id),
                 omitted_when_none("appName", &R::app_name), omitted_when_none("actionName", &R::action_name),
                 omitted_when_none("readOnlyHint", &R::read_only_hint), required("status", &R::status),
                 omitted_when_none("result", &R::result), omitted_when_none("error", &R::error),
                 omitted_when_none("pluginId", &R::plugin_id), required("duration", &R::duration));
}

// The item's own "kind" key is an ordinary field, separate from the "type" tag. failure is the
// only field in this file given three_states, rather than omitted_when_none or null_when_none.
constexpr auto codec_schema(codec::Type<Extension>) {
  using R = Extension;
  return kind<R>("struct variant ThreadItem::Extension", required("kind", &R::kind), required("id", &R::id),
                 omitted_when_none("query", &R::query), omitted_when_none("action", &R::action),
                 omitted_when_none("results", &R::results), omitted_when_none("durationMs", &R::duration_ms),
                 codec::three_states("failure", &R::failure), omitted_when_none("result", &R::result),
                 omitted_when_none("revisedPrompt", &R::revised_prompt), omitted_when_none("savedPath", &R::saved_path),
                 omitted_when_none("status", &R::status),
                 omitted_when_none("transparentBackground", &R::transparent_background));
}

// An id is all this kind holds, so {"type": "ContextCompaction", "id": "c1"} is a complete item.
constexpr auto codec_schema(codec::Type<ContextCompaction>) {
  using R = ContextCompaction;
  return kind<R>("struct variant ThreadItem::ContextCompaction", required("id", &R::id));
}

// Here id alone is optional, while "name", "namespace" and "output" are required. Every other kind
// requires its id.
constexpr auto codec_schema(codec::Type<FunctionCallOutput>) {
  using R = FunctionCallOutput;
  return kind<R>("struct variant ThreadItem::FunctionCallOutput", omitted_when_none("id", &R::id),
                 required("name", &R::name), required("namespace", &R::namespace_name), required("output", &R::output));
}

constexpr auto codec_schema(codec::Type<Plan>) {
  using R = Plan;
  return kind<R>("struct variant ThreadItem::Plan", required("id", &R::id), required("text", &R::text));
}

constexpr auto codec_schema(codec::Type<SubAgentActivity>) {
  using R = SubAgentActivity;
  return kind<R>("struct variant ThreadItem::SubAgentActivity", required("id", &R::id), required("kind", &R::kind),
                 required("agent_thread_id", &R::agent_thread_id), required("agent_path", &R::agent_path));
}

constexpr auto codec_schema(codec::Type<WebSearch>) {
  using R = WebSearch;
  return kind<R>("struct variant ThreadItem::WebSearch", required("id", &R::id), required("query", &R::query),
                 required("action", &R::action), omitted_when_none("results", &R::results));
}

// Every key is required, including both receiver lists and agents_states.
constexpr auto codec_schema(codec::Type<CollabAgentToolCall>) {
  using R = CollabAgentToolCall;
  return kind<R>("struct variant ThreadItem::CollabAgentToolCall", required("id", &R::id), required("tool", &R::tool),
                 required("status", &R::status), required("sender_thread_id", &R::sender_thread_id),
                 required("receiver_thread_ids", &R::receiver_thread_ids),
                 required("receiver_agents", &R::receiver_agents), required("agents_states", &R::agents_states));
}

constexpr auto codec_schema(codec::Type<ImageView>) {
  using R = ImageView;
  return kind<R>("struct variant ThreadItem::ImageView", required("id", &R::id), required("path", &R::path));
}

}  // namespace thread_item

// The names must stay in the variant's alternative order because tag() indexes this list. For
// example, index 4 gives "FileChange", and a list out of step would write and read one kind under
// another's name.
constexpr auto codec_schema(codec::Type<ThreadItem>) {
  return codec::tagged<ThreadItem>(
      "ThreadItem", "type",
      {"CommandExecution", "Reasoning", "AgentMessage", "UserMessage", "FileChange", "DynamicToolCall", "McpToolCall",
       "Extension", "ContextCompaction", "FunctionCallOutput", "Plan", "SubAgentActivity", "WebSearch",
       "CollabAgentToolCall", "ImageView"});
}

// Reads the name from the schema's own tag list rather than a separate array, so it matches what
// the codec writes as "type".
std::string_view ThreadItem::tag() const { return codec::schema_of<ThreadItem>.tags[index()]; }

void append_json_text(std::string& out, const ThreadItem& item) { codec::append_text(item, out); }

// Starts from an empty string, so the result holds this one item's JSON text alone.
std::string json_text(const ThreadItem& item) {
  std::string out;
  append_json_text(out, item);
  return out;
}

}  // namespace norvane::common::codex

// Builds the ThreadItem codec in this file, where the schemas above are visible.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::ThreadItem>;
