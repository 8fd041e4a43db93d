#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codec/value_codecs.h"
#include "common/codex/duration.h"
#include "common/codex/file_change.h"
#include "common/codex/parsed_command.h"
#include "common/codex/thread_text.h"

// A completed unit of work in a Codex thread, as an "item_completed" event carries it. Every kind
// is open: a key it does not declare is passed over, and the line then fails the round trip.
namespace norvane::common::codex {

namespace thread_item {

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
  // "stdout" and "stderr": the plain names are the C library's stream macros.
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
  std::optional<std::string> aggregated_output;
  std::optional<std::string> formatted_output;
  Duration duration;
};

struct Reasoning {
  std::string id;
  std::vector<std::string> summary_text;
  std::vector<std::string> raw_content;
};

struct AgentMessage {
  std::string id;
  std::vector<ThreadText> content;
  std::optional<std::string> phase;
  std::optional<std::string> delivery;
  std::optional<std::vector<Value>> questions;
  std::optional<Value> memory_citation;
};

struct UserMessage {
  std::string id;
  std::optional<std::string> client_id;
  std::vector<UserThreadText> content;
};

struct FileChange {
  std::string id;
  // By path, in byte order of the paths.
  std::map<std::string, codex::FileChange, std::less<>> changes;
  std::string status;
  std::optional<std::string> stdout_text;
  std::optional<std::string> stderr_text;
};

struct DynamicToolCall {
  std::string id;
  std::string tool;
  std::optional<std::string> namespace_name;  // "namespace"
  Value arguments;
  std::string status;
  std::optional<std::vector<ThreadText>> content_items;
  bool success = false;
  std::optional<Duration> duration;
};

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

struct ContextCompaction {
  std::string id;
};

struct FunctionCallOutput {
  std::optional<std::string> id;
  std::string name;
  std::string namespace_name;  // "namespace"
  std::string output;
};

struct Plan {
  std::string id;
  std::string text;
};

struct SubAgentActivity {
  std::string id;
  std::string kind;
  std::string agent_thread_id;
  std::string agent_path;
};

struct WebSearch {
  std::string id;
  std::string query;
  Value action;
  std::optional<std::vector<Value>> results;
};

struct CollabAgentToolCall {
  std::string id;
  std::string tool;
  std::string status;
  std::string sender_thread_id;
  std::vector<std::string> receiver_thread_ids;
  std::vector<std::string> receiver_agents;
  Value agents_states;
};

struct ImageView {
  std::string id;
  std::string path;
};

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

// The thread item as compact JSON text, appended to `out`: "type" first, then the kind's keys in
// declaration order (those that are none left out), entries of "changes" and keys of objects
// inside JSON values in byte order. The chat model uses it as the text of tool messages.
void append_json_text(std::string& out, const ThreadItem& item);
std::string json_text(const ThreadItem& item);

}  // namespace norvane::common::codex

namespace norvane::common::codec {

// Read and written in thread_item.cc only, where the tables of the fifteen kinds are.
template <>
struct Codec<codex::ThreadItem> : SeparateCodec<codex::ThreadItem> {};
extern template struct SeparateCodec<codex::ThreadItem>;

}  // namespace norvane::common::codec
