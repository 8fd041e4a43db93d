#include "common-api/json_schemas.h"

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "common/json/reader.h"

namespace norvane::common_api {
namespace {

namespace json = common::json;

// The schemas are data, kept as the text they are sent as; only the required keys depend on
// the direction.
constexpr std::string_view kChatId =
    R"({"type":"string","description":"One safe R2 object-key component used as a chat identifier."})";
constexpr std::string_view kSourceKind = R"({"type":"string","enum":["claude-code","codex"]})";
constexpr std::string_view kProjectId = R"({"type":"string"})";
constexpr std::string_view kHistoryView = R"({"type":"string","enum":["value","children","context"]})";
constexpr std::string_view kHistoryChild =
    R"({"type":"object","properties":{"path":{"type":"string"},"type":{"type":"string"}},)"
    R"("required":["path","type"],"additionalProperties":false})";
constexpr std::string_view kHistoryMatch =
    R"({"type":"object","properties":{"path":{"type":"string"},"excerpt":{"type":"string"},)"
    R"("truncated":{"type":"boolean"}},"required":["path","excerpt","truncated"],"additionalProperties":false})";
constexpr std::string_view kHistoryReadRequestProperties =
    R"({"path":{"type":"string","description":"Copy a complete path from search or children. )"
    R"(Optional # suffix is a JSON Pointer."},)"
    R"("view":{"$ref":"#/$defs/HistoryView","default":"value"},)"
    R"("cursor":{"type":["string","null"],)"
    R"("description":"Continue a shortened value or collection using the same path and view."},)"
    R"("before":{"type":["integer","null"],"format":"uint8","minimum":0,"maximum":255,)"
    R"("description":"Context only: up to 20 preceding chunks."},)"
    R"("after":{"type":["integer","null"],"format":"uint8","minimum":0,"maximum":255,)"
    R"("description":"Context only: up to 20 following chunks."}})";
constexpr std::string_view kHistoryReadResponseProperties =
    R"({"value":true,"text":{"type":["string","null"]},)"
    R"("children":{"type":["array","null"],"items":{"$ref":"#/$defs/HistoryChild"}},)"
    R"("truncated":{"type":"boolean"},"next_cursor":{"type":["string","null"]}})";

json::Value parse(std::string_view text) {
  auto value = json::read(text, json::kOwnRecord);
  // The texts above are constants checked by the tests; a failure here is a build fault.
  if (!value.ok()) std::abort();
  return std::move(value).value();
}

}  // namespace

json::Object object_schema(std::string_view properties, std::initializer_list<std::string_view> required) {
  json::Array names;
  for (auto name : required) names.emplace_back(name);
  json::Object schema;
  schema.push_back("type", "object");
  schema.push_back("properties", parse(properties));
  schema.push_back("required", json::Value(std::move(names)));
  schema.push_back("additionalProperties", false);
  return schema;
}

json::Value schema_reference(std::string_view definition) {
  json::Object reference;
  reference.push_back("$ref", "#/$defs/" + std::string(definition));
  return json::Value(std::move(reference));
}

json::Value chat_id_schema() { return parse(kChatId); }
json::Value source_kind_schema() { return parse(kSourceKind); }
json::Value project_id_schema() { return parse(kProjectId); }
json::Value history_view_schema() { return parse(kHistoryView); }
json::Value history_child_schema() { return parse(kHistoryChild); }
json::Value history_match_schema() { return parse(kHistoryMatch); }

json::Value history_read_request_schema(SchemaDirection direction) {
  if (direction == SchemaDirection::reading) {
    return json::Value(object_schema(kHistoryReadRequestProperties, {"path"}));
  }
  return json::Value(object_schema(kHistoryReadRequestProperties, {"path", "view", "cursor", "before", "after"}));
}

json::Value history_read_response_schema(SchemaDirection direction) {
  if (direction == SchemaDirection::reading) {
    return json::Value(object_schema(kHistoryReadResponseProperties, {"truncated"}));
  }
  return json::Value(object_schema(kHistoryReadResponseProperties, {"truncated", "next_cursor"}));
}

}  // namespace norvane::common_api
