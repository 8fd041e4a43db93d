#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "common/codex/duration.h"
#include "common/codex/file_change.h"
#include "common/codex/parsed_command.h"
#include "common/codex/thread_text.h"

// A completed unit of work in a Codex thread, as an "item_completed" event carries it. Every kind
// is open: a key it does not declare is passed over, and the line then fails the round trip.
namespace norvane::common::codex {

namespace thread_item {

using codec::omitted_when_none;
using codec::required;
using json::Value;

struct CommandExecution {
  std::string id;
  std::optional<std::string> process_id;
  std::vector<std::string> command;
  std::string cwd;
  std::vector<ParsedCommand> parsed_cmd;
  std::string source;
  std::string status;
  std::int64_t exit_code = 0;
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
  std::optional<std::string> aggregated_output;
  std::optional<std::string> formatted_output;
  Duration duration;
};
constexpr auto codec_schema(codec::Type<CommandExecution>) {
  using R = CommandExecution;
  return codec::record<R>("struct variant ThreadItem::CommandExecution", codec::open, required("id", &R::id),
                          omitted_when_none("process_id", &R::process_id), required("command", &R::command),
                          required("cwd", &R::cwd), required("parsed_cmd", &R::parsed_cmd),
                          required("source", &R::source), required("status", &R::status),
                          required("exit_code", &R::exit_code), omitted_when_none("stdout", &R::stdout_text),
                          omitted_when_none("stderr", &R::stderr_text),
                          omitted_when_none("aggregated_output", &R::aggregated_output),
                          omitted_when_none("formatted_output", &R::formatted_output),
                          required("duration", &R::duration));
}

struct Reasoning {
  std::string id;
  std::vector<std::string> summary_text;
  std::vector<std::string> raw_content;
};
constexpr auto codec_schema(codec::Type<Reasoning>) {
  using R = Reasoning;
  return codec::record<R>("struct variant ThreadItem::Reasoning", codec::open, required("id", &R::id),
                          required("summary_text", &R::summary_text), required("raw_content", &R::raw_content));
}

struct AgentMessage {
  std::string id;
  std::vector<ThreadText> content;
  std::optional<std::string> phase;
  std::optional<std::string> delivery;
  std::optional<std::vector<Value>> questions;
  std::optional<Value> memory_citation;
};
constexpr auto codec_schema(codec::Type<AgentMessage>) {
  using R = AgentMessage;
  return codec::record<R>("struct variant ThreadItem::AgentMessage", codec::open, required("id", &R::id),
                          required("content", &R::content), omitted_when_none("phase", &R::phase),
                          omitted_when_none("delivery", &R::delivery), omitted_when_none("questions", &R::questions),
                          omitted_when_none("memory_citation", &R::memory_citation));
}

struct UserMessage {
  std::string id;
  std::optional<std::string> client_id;
  std::vector<UserThreadText> content;
};
constexpr auto codec_schema(codec::Type<UserMessage>) {
  using R = UserMessage;
  return codec::record<R>("struct variant ThreadItem::UserMessage", codec::open, required("id", &R::id),
                          omitted_when_none("client_id", &R::client_id), required("content", &R::content));
}

struct FileChange {
  std::string id;
  // By path, in byte order of the paths.
  std::map<std::string, codex::FileChange, std::less<>> changes;
  std::string status;
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
};
constexpr auto codec_schema(codec::Type<FileChange>) {
  using R = FileChange;
  return codec::record<R>("struct variant ThreadItem::FileChange", codec::open, required("id", &R::id),
                          required("changes", &R::changes), required("status", &R::status),
                          omitted_when_none("stdout", &R::stdout_text), omitted_when_none("stderr", &R::stderr_text));
}

struct DynamicToolCall {
  std::string id;
  std::string tool;
  std::optional<std::string> namespace_name;
  Value arguments;
  std::string status;
  std::optional<std::vector<ThreadText>> content_items;
  bool success = false;
  std::optional<Duration> duration;
};
constexpr auto codec_schema(codec::Type<DynamicToolCall>) {
  using R = DynamicToolCall;
  return codec::record<R>("struct variant ThreadItem::DynamicToolCall", codec::open, required("id", &R::id),
                          required("tool", &R::tool), omitted_when_none("namespace", &R::namespace_name),
                          required("arguments", &R::arguments), required("status", &R::status),
                          codec::null_when_none("content_items", &R::content_items), required("success", &R::success),
                          codec::null_when_none("duration", &R::duration));
}

struct McpToolCall {
  std::string id;
  std::string server;
  std::string tool;
  Value arguments;
  std::optional<std::string> connector_id;
  std::optional<std::string> link_id;
  std::optional<std::string> app_name;
  std::optional<std::string> action_name;
  std::optional<bool> read_only_hint;
  std::string status;
  std::optional<Value> result;
  std::optional<Value> error;
  std::optional<std::string> plugin_id;
  Duration duration;
};
constexpr auto codec_schema(codec::Type<McpToolCall>) {
  using R = McpToolCall;
  return codec::record<R>("struct variant ThreadItem::McpToolCall", codec::open, required("id", &R::id),
                          required("server", &R::server), required("tool", &R::tool),
                          required("arguments", &R::arguments), omitted_when_none("connectorId", &R::connector_id),
                          omitted_when_none("linkId", &R::link_id), omitted_when_none("appName", &R::app_name),
                          omitted_when_none("actionName", &R::action_name),
                          omitted_when_none("readOnlyHint", &R::read_only_hint), required("status", &R::status),
                          omitted_when_none("result", &R::result), omitted_when_none("error", &R::error),
                          omitted_when_none("pluginId", &R::plugin_id), required("duration", &R::duration));
}

struct Extension {
  std::string kind;
  std::string id;
  std::optional<std::string> query;
  std::optional<Value> action;
  std::optional<std::vector<Value>> results;
  std::optional<std::uint64_t> duration_ms;
  // Absent, null and a value are written back as read.
  codec::ThreeState<Value> failure;
  std::optional<Value> result;
  std::optional<std::string> revised_prompt;
  std::optional<std::string> saved_path;
  std::optional<std::string> status;
  std::optional<bool> transparent_background;
};
constexpr auto codec_schema(codec::Type<Extension>) {
  using R = Extension;
  return codec::record<R>("struct variant ThreadItem::Extension", codec::open, required("kind", &R::kind),
                          required("id", &R::id), omitted_when_none("query", &R::query),
                          omitted_when_none("action", &R::action), omitted_when_none("results", &R::results),
                          omitted_when_none("durationMs", &R::duration_ms), codec::three_states("failure", &R::failure),
                          omitted_when_none("result", &R::result),
                          omitted_when_none("revisedPrompt", &R::revised_prompt),
                          omitted_when_none("savedPath", &R::saved_path), omitted_when_none("status", &R::status),
                          omitted_when_none("transparentBackground", &R::transparent_background));
}

struct ContextCompaction {
  std::string id;
};
constexpr auto codec_schema(codec::Type<ContextCompaction>) {
  using R = ContextCompaction;
  return codec::record<R>("struct variant ThreadItem::ContextCompaction", codec::open, required("id", &R::id));
}

struct FunctionCallOutput {
  std::optional<std::string> id;
  std::string name;
  std::string namespace_name;
  std::string output;
};
constexpr auto codec_schema(codec::Type<FunctionCallOutput>) {
  using R = FunctionCallOutput;
  return codec::record<R>("struct variant ThreadItem::FunctionCallOutput", codec::open,
                          omitted_when_none("id", &R::id), required("name", &R::name),
                          required("namespace", &R::namespace_name), required("output", &R::output));
}

struct Plan {
  std::string id;
  std::string text;
};
constexpr auto codec_schema(codec::Type<Plan>) {
  using R = Plan;
  return codec::record<R>("struct variant ThreadItem::Plan", codec::open, required("id", &R::id),
                          required("text", &R::text));
}

struct SubAgentActivity {
  std::string id;
  std::string kind;
  std::string agent_thread_id;
  std::string agent_path;
};
constexpr auto codec_schema(codec::Type<SubAgentActivity>) {
  using R = SubAgentActivity;
  return codec::record<R>("struct variant ThreadItem::SubAgentActivity", codec::open, required("id", &R::id),
                          required("kind", &R::kind), required("agent_thread_id", &R::agent_thread_id),
                          required("agent_path", &R::agent_path));
}

struct WebSearch {
  std::string id;
  std::string query;
  Value action;
  std::optional<std::vector<Value>> results;
};
constexpr auto codec_schema(codec::Type<WebSearch>) {
  using R = WebSearch;
  return codec::record<R>("struct variant ThreadItem::WebSearch", codec::open, required("id", &R::id),
                          required("query", &R::query), required("action", &R::action),
                          omitted_when_none("results", &R::results));
}

struct CollabAgentToolCall {
  std::string id;
  std::string tool;
  std::string status;
  std::string sender_thread_id;
  std::vector<std::string> receiver_thread_ids;
  std::vector<std::string> receiver_agents;
  Value agents_states;
};
constexpr auto codec_schema(codec::Type<CollabAgentToolCall>) {
  using R = CollabAgentToolCall;
  return codec::record<R>("struct variant ThreadItem::CollabAgentToolCall", codec::open, required("id", &R::id),
                          required("tool", &R::tool), required("status", &R::status),
                          required("sender_thread_id", &R::sender_thread_id),
                          required("receiver_thread_ids", &R::receiver_thread_ids),
                          required("receiver_agents", &R::receiver_agents),
                          required("agents_states", &R::agents_states));
}

struct ImageView {
  std::string id;
  std::string path;
};
constexpr auto codec_schema(codec::Type<ImageView>) {
  using R = ImageView;
  return codec::record<R>("struct variant ThreadItem::ImageView", codec::open, required("id", &R::id),
                          required("path", &R::path));
}

}  // namespace thread_item

// The kinds in declaration order: the order of the "unknown variant" list and of integer tags.
struct ThreadItem : std::variant<thread_item::CommandExecution, thread_item::Reasoning, thread_item::AgentMessage,
                                 thread_item::UserMessage, thread_item::FileChange, thread_item::DynamicToolCall,
                                 thread_item::McpToolCall, thread_item::Extension, thread_item::ContextCompaction,
                                 thread_item::FunctionCallOutput, thread_item::Plan, thread_item::SubAgentActivity,
                                 thread_item::WebSearch, thread_item::CollabAgentToolCall, thread_item::ImageView> {
  using variant::variant;
  using CommandExecution = thread_item::CommandExecution;
  using Reasoning = thread_item::Reasoning;
  using AgentMessage = thread_item::AgentMessage;
  using UserMessage = thread_item::UserMessage;
  using FileChange = thread_item::FileChange;
  using DynamicToolCall = thread_item::DynamicToolCall;
  using McpToolCall = thread_item::McpToolCall;
  using Extension = thread_item::Extension;
  using ContextCompaction = thread_item::ContextCompaction;
  using FunctionCallOutput = thread_item::FunctionCallOutput;
  using Plan = thread_item::Plan;
  using SubAgentActivity = thread_item::SubAgentActivity;
  using WebSearch = thread_item::WebSearch;
  using CollabAgentToolCall = thread_item::CollabAgentToolCall;
  using ImageView = thread_item::ImageView;

  // The kind's tag: "CommandExecution", "Plan", ...
  std::string_view tag() const;
};
constexpr auto codec_schema(codec::Type<ThreadItem>) {
  return codec::tagged<ThreadItem>("ThreadItem", "type",
                                   {"CommandExecution", "Reasoning", "AgentMessage", "UserMessage", "FileChange",
                                    "DynamicToolCall", "McpToolCall", "Extension", "ContextCompaction",
                                    "FunctionCallOutput", "Plan", "SubAgentActivity", "WebSearch",
                                    "CollabAgentToolCall", "ImageView"});
}

// The thread item as compact JSON text, appended to `out`: "type" first, then the kind's keys in
// declaration order (those that are none left out), entries of "changes" and keys of objects
// inside JSON values in byte order. The chat model uses it as the text of tool messages.
void append_json_text(const ThreadItem& item, std::string& out);
std::string json_text(const ThreadItem& item);

}  // namespace norvane::common::codex

// Read and written in thread_item.cc only, so that the fifteen kinds are instantiated once.
template <>
struct norvane::common::codec::Codec<norvane::common::codex::ThreadItem> {
  using ThreadItem = norvane::common::codex::ThreadItem;
  static Status read(const Value& v, ThreadItem& out, Context cx);
  static Value write(const ThreadItem& item);
  static bool matches(const ThreadItem& item, const Value& v);
};
