/*
 * Builds the JSON Schemas the local tools publish for their arguments and results. Each schema
 * comes from common-api's `object_schema`, given a property list kept as JSON text and the names
 * of the required keys. `published` then writes the edition key first, moves the body's members
 * after it, and appends `$defs` only when definitions are given. A schema whose properties `$ref`
 * a shared definition carries that definition beside it, because each tool schema is read on its
 * own.
 */
#include "desktop-common/mcp/local_mcp/tool_records.h"

#include "common-api/json_schemas.h"

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;
using common_api::object_schema;

// The edition every published schema declares under `$schema`, ahead of the body's keys.
constexpr std::string_view kSchemaEdition = "https://json-schema.org/draft/2020-12/schema";

// Property lists kept as the text they are published as.
constexpr std::string_view kProjectRequestProperties =
    R"({"project_path":{"type":"string","description":"Repository root or any worktree path in the repository."},)"
    R"("title_query":{"type":["string","null"],)"
    R"("description":"Match all words in the local chat title, ignoring case. Omit for all titles."},)"
    R"("limit":{"type":["integer","null"],"format":"uint8","minimum":0,"maximum":255,)"
    R"("description":"Maximum chats, from 1 through 20. Defaults to 20."},)"
    R"("offset":{"type":["integer","null"],"format":"uint32","minimum":0,)"
    R"("description":"Number of matching chats to skip in stable source-and-ID order."}})";
// An output list, so integers carry no "format". A null `next_offset` marks the last page.
constexpr std::string_view kProjectChatsResponseProperties =
    R"({"project_id":{"type":"string"},"chats":{"type":"array","items":{"$ref":"#/$defs/ProjectChat"}},)"
    R"("total_matches":{"type":"integer","minimum":0,)"
    R"("description":"Number of catalog chats that match this project and title filter."},)"
    R"("next_offset":{"type":["integer","null"],"minimum":0,)"
    R"("description":"Pass this offset with the same filter for the next page, or null at the end."}})";
// Published under `$defs` as ProjectChat and referenced from the chats' items. Its `$ref`s to
// SourceKind and ChatId are resolved by the identifier definitions that
// `project_chats_response_schema` adds beside it.
constexpr std::string_view kProjectChatProperties =
    R"({"path":{"type":"string","description":"Use this path to scope search."},)"
    R"("source":{"$ref":"#/$defs/SourceKind"},"chat_id":{"$ref":"#/$defs/ChatId"},)"
    R"("title":{"type":["string","null"]},)"
    R"("parent_chat_id":{"anyOf":[{"$ref":"#/$defs/ChatId"},{"type":"null"}],)"
    R"("description":"Immediate parent when this is a sub-agent task."},)"
    R"("agent_path":{"type":["string","null"],"description":"Stable agent path. Its final component is the task name."},)"
    R"("agent_nickname":{"type":["string","null"]},"present_on_this_mac":{"type":"boolean"},)"
    R"("has_uploaded_revision":{"type":"boolean",)"
    R"("description":"This computer recorded a successful upload. Restore still verifies the saved data."}})";
// Destination may be omitted or null; any absolute-path rule is enforced by `restore_chat`, not by
// this schema.
constexpr std::string_view kRestoreRequestProperties =
    R"({"source":{"$ref":"#/$defs/SourceKind"},"chat_id":{"$ref":"#/$defs/ChatId"},)"
    R"("destination":{"type":["string","null"],)"
    R"("description":"Optional absolute destination. Omit to restore to the remembered original path."}})";
constexpr std::string_view kRestoreResponseProperties =
    R"({"path":{"type":"string"},"bytes":{"type":"integer","minimum":0},"already_present":{"type":"boolean"}})";

// `include_norvane` publishes the default false that its codec field falls back to.
constexpr std::string_view kAgentSearchRequestProperties =
    R"({"project_path":{"type":["string","null"],)"
    R"("description":"Optional repository/worktree. Omit to search all chats, including projectless chats."},)"
    R"("query":{"type":"string"},"path":{"type":["string","null"],"description":"Optional /source/chat scope."},)"
    R"("limit":{"type":["integer","null"],"format":"uint8","minimum":0,"maximum":255},)"
    R"("cursor":{"type":["string","null"]},"include_norvane":{"type":"boolean","default":false}})";
constexpr std::string_view kAgentSearchResponseProperties =
    R"({"results":{"type":"array","items":{"$ref":"#/$defs/HistoryMatch"}},"next_cursor":{"type":["string","null"]},)"
    R"("scan_complete":{"type":"boolean"}})";

// Builds a fresh object so `$schema` comes first; the body's members are moved out, leaving `body`
// spent. With empty definitions no `$defs` key is written. For example, `project_request_schema`
// yields `$schema` followed only by the object schema's own keys.
json::Value published(json::Object body, json::Object definitions) {
  json::Object schema;
  schema.push_back("$schema", json::Value(kSchemaEdition));
  for (auto& member : body) schema.push_back(member.key, std::move(member.value));
  if (!definitions.empty()) schema.push_back("$defs", json::Value(std::move(definitions)));
  return json::Value(std::move(schema));
}

// Returns a new object on each call because `published` consumes its definitions. Request and
// listing schemas that `$ref` ChatId and SourceKind take these two.
json::Object identifier_definitions() {
  json::Object definitions;
  definitions.push_back(std::string(common_api::kChatIdDefinition), common_api::chat_id_schema());
  definitions.push_back(std::string(common_api::kSourceKindDefinition), common_api::source_kind_schema());
  return definitions;
}

// A common-api schema published on its own: the edition first, its definitions beside it.
json::Value published_value(json::Value body, json::Object definitions) {
  // The common-api schema must hold an object; `as_object` gives its members to `published` to be
  // moved after the edition.
  return published(std::move(body.as_object()), std::move(definitions));
}

// A `$defs` object with a single entry, for schemas that reference one shared definition.
json::Object definition(std::string_view name, json::Value schema) {
  json::Object definitions;
  definitions.push_back(std::string(name), std::move(schema));
  return definitions;
}

}  // namespace

json::Value agent_search_request_schema() {
  // Only query is required; every other key may be omitted, matching the reader's optional and
  // defaulted fields.
  return published(object_schema(kAgentSearchRequestProperties, {"query"}), {});
}

json::Value agent_search_response_schema() {
  // `results` and `scan_complete` are required. Each result refers to the HistoryMatch definition,
  // which is attached beside the schema.
  return published(object_schema(kAgentSearchResponseProperties, {"results", "scan_complete"}),
                   definition(common_api::kHistoryMatchDefinition, common_api::history_match_schema()));
}

json::Value history_read_request_tool_schema() {
  // The reading direction, for arguments the tool accepts, with the HistoryView definition beside
  // it.
  return published_value(common_api::history_read_request_schema(common_api::SchemaDirection::reading),
                         definition(common_api::kHistoryViewDefinition, common_api::history_view_schema()));
}

json::Value history_read_response_tool_schema() {
  json::Value schema = common_api::history_read_response_schema(common_api::SchemaDirection::writing);
  // Any JSON value: published as the empty schema, since the agents' MCP clients refuse the
  // boolean schema `true` as a property's schema.
  if (json::Value* properties = schema.as_object().find("properties")) properties->as_object().set("value", json::Object());
  // The child definition the writing-direction response references travels with it.
  return published_value(std::move(schema),
                         definition(common_api::kHistoryChildDefinition, common_api::history_child_schema()));
}

json::Value project_request_schema() {
  return published(object_schema(kProjectRequestProperties, {"project_path"}), {});
}

json::Value project_chats_response_schema() {
  json::Object definitions = identifier_definitions();
  // The five required keys are the fields the codec marks as required; the other ProjectChat
  // fields are nullable in the list.
  definitions.push_back("ProjectChat",
                        json::Value(object_schema(kProjectChatProperties, {"path", "source", "chat_id", "present_on_this_mac",
                                                                           "has_uploaded_revision"})));
  // `next_offset` is left out of the required keys, since it is absent or null at the end of a
  // listing.
  return published(object_schema(kProjectChatsResponseProperties, {"project_id", "chats", "total_matches"}),
                   std::move(definitions));
}

json::Value restore_request_schema() {
  // Takes both identifier definitions, as source and chat_id are `$ref`s.
  return published(object_schema(kRestoreRequestProperties, {"source", "chat_id"}), identifier_definitions());
}

json::Value restore_response_schema() {
  // No definitions: all three properties have plain types.
  return published(object_schema(kRestoreResponseProperties, {"path", "bytes", "already_present"}), {});
}

}  // namespace norvane::desktop::local_mcp
