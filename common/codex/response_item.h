#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codex/message_metadata.h"
#include "common/codex/response_item_parts.h"
#include "common/codex/tool_search_group.h"
#include "common/json/value.h"

// One entry of the conversation as the model exchanged it: the payload of a "response_item"
// line, and an element of a compaction's replacement history. Tagged by "type"; the kinds pass
// over keys they do not declare, so a line holding one fails only the round trip.
namespace norvane::common::codex {

namespace response_item {

struct Message {
  std::optional<std::string> id;
  std::string role;
  std::vector<MessageContent> content;
  std::optional<std::string> phase;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const Message&, const Message&) = default;
};

struct Reasoning {
  std::optional<std::string> id;
  std::vector<SummaryContent> summary;
  std::optional<std::string> encrypted_content;  // opaque; written as null when none
  bool content = false;  // whether the item holds "content" (null or {}); written as null
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const Reasoning&, const Reasoning&) = default;
};

struct CustomToolCall {
  std::optional<std::string> id;
  std::string call_id;
  std::string name;
  std::string input;
  std::string status;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const CustomToolCall&, const CustomToolCall&) = default;
};

struct CustomToolCallOutput {
  std::optional<std::string> id;
  std::string call_id;
  std::optional<std::string> name;
  ToolOutput output;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const CustomToolCallOutput&, const CustomToolCallOutput&) = default;
};

struct FunctionCall {
  std::optional<std::string> id;
  std::string call_id;
  std::string name;
  std::optional<std::string> namespace_;  // "namespace"
  std::string arguments;                  // JSON text, kept as the line has it
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const FunctionCall&, const FunctionCall&) = default;
};

struct FunctionCallOutput {
  std::optional<std::string> id;
  std::optional<std::string> call_id;
  std::optional<std::string> name;
  std::optional<std::string> namespace_;  // "namespace"
  ToolOutput output;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const FunctionCallOutput&, const FunctionCallOutput&) = default;
};

struct Compaction {
  std::optional<std::string> id;
  std::string encrypted_content;  // opaque, held byte for byte
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const Compaction&, const Compaction&) = default;
};

struct AgentMessage {
  std::optional<std::string> id;
  std::string author;
  std::string recipient;
  std::vector<MessageContent> content;
  MessageMetadata internal_chat_message_metadata_passthrough;  // required here, unlike the other kinds
  friend bool operator==(const AgentMessage&, const AgentMessage&) = default;
};

struct ToolSearchCall {
  std::optional<std::string> id;
  std::string call_id;
  json::Value arguments;  // held unchanged; null is a value
  json::Value execution;  // held unchanged; null is a value
  std::string status;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const ToolSearchCall&, const ToolSearchCall&) = default;
};

struct WebSearchCall {
  std::optional<std::string> id;
  std::optional<json::Value> action;  // held unchanged; null reads as none
  std::string status;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const WebSearchCall&, const WebSearchCall&) = default;
};

struct ToolSearchOutput {
  std::optional<std::string> id;
  std::string call_id;
  std::string status;
  std::string execution;  // text here, while a tool search call holds any value
  std::vector<ToolSearchGroup> tools;
  std::optional<MessageMetadata> internal_chat_message_metadata_passthrough;
  friend bool operator==(const ToolSearchOutput&, const ToolSearchOutput&) = default;
};

}  // namespace response_item

inline constexpr std::string_view kResponseItemTags[] = {
    "message",       "reasoning",     "custom_tool_call", "custom_tool_call_output", "function_call",
    "function_call_output", "compaction", "agent_message", "tool_search_call", "web_search_call",
    "tool_search_output",
};

// The kinds in the order of kResponseItemTags.
struct ResponseItem
    : std::variant<response_item::Message, response_item::Reasoning, response_item::CustomToolCall,
                   response_item::CustomToolCallOutput, response_item::FunctionCall,
                   response_item::FunctionCallOutput, response_item::Compaction, response_item::AgentMessage,
                   response_item::ToolSearchCall, response_item::WebSearchCall, response_item::ToolSearchOutput> {
  using variant::variant;

  std::string_view tag() const { return kResponseItemTags[index()]; }
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::ResponseItem> : SeparateCodec<codex::ResponseItem> {};
extern template struct SeparateCodec<codex::ResponseItem>;

}  // namespace norvane::common::codec
