#pragma once

#include <initializer_list>
#include <string_view>

#include "common/json/value.h"

// JSON Schemas of the identifiers and history records, which the local MCP tools embed in their
// own schemas. Named definitions are referred to as {"$ref":"#/$defs/<name>"}.
namespace norvane::common_api {

// A schema for a tool's input lists only the keys a reader demands; one for a tool's output
// also lists the keys the writer always emits.
enum class SchemaDirection { reading, writing };

inline constexpr std::string_view kChatIdDefinition = "ChatId";
inline constexpr std::string_view kSourceKindDefinition = "SourceKind";
inline constexpr std::string_view kHistoryViewDefinition = "HistoryView";
inline constexpr std::string_view kHistoryChildDefinition = "HistoryChild";
inline constexpr std::string_view kHistoryMatchDefinition = "HistoryMatch";

// {"type":"object","properties":<properties>,"required":[<required>],"additionalProperties":false},
// from a property list kept as the text it is sent as. The texts are constants the tests check,
// so one that does not parse is a build fault and aborts.
common::json::Object object_schema(std::string_view properties, std::initializer_list<std::string_view> required);

// {"$ref":"#/$defs/<definition>"}
common::json::Value schema_reference(std::string_view definition);

// Named definitions.
common::json::Value chat_id_schema();
common::json::Value source_kind_schema();
common::json::Value history_view_schema();
common::json::Value history_child_schema();
common::json::Value history_match_schema();

// Placed inline where a project identity occurs.
common::json::Value project_id_schema();

common::json::Value history_read_request_schema(SchemaDirection direction);
common::json::Value history_read_response_schema(SchemaDirection direction);

}  // namespace norvane::common_api
