#include "search/quickwit_document.h"

#include "common/json/read_error.h"
#include "search/json_fields.h"

namespace norvane::search {

namespace json = common::json;

namespace {

constexpr std::array<std::string_view, 12> kFields = {
    "project_id", "message_id", "text", "timestamp", "kind", "role", "raw_object_key",
    "raw_byte_start", "raw_byte_end", "parent_chat_id", "agent_path", "agent_nickname"};

Result<std::string> required_string(const json::Value* value, std::string_view name) {
  if (value == nullptr) return Unexpected(json::missing_field(name));
  return std::string(NORVANE_TRY(json::read_string(*value)));
}

Result<std::optional<std::string>> optional_string(const json::Value* value) {
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  return std::optional<std::string>(std::string(NORVANE_TRY(json::read_string(*value))));
}

}  // namespace

Result<QuickwitDocument> read_quickwit_document(const json::Value& value) {
  auto f = NORVANE_TRY(record_fields(value, "QuickwitDocument", kFields));
  QuickwitDocument document;
  document.project_id = NORVANE_TRY(optional_string(f[0]));
  document.message_id = NORVANE_TRY(required_string(f[1], kFields[1]));
  document.text = NORVANE_TRY(required_string(f[2], kFields[2]));
  if (f[3] == nullptr) return Unexpected(json::missing_field(kFields[3]));
  document.timestamp = NORVANE_TRY(json::read_i64(*f[3]));
  document.kind = NORVANE_TRY(required_string(f[4], kFields[4]));
  document.role = NORVANE_TRY(required_string(f[5], kFields[5]));
  document.raw_object_key = NORVANE_TRY(required_string(f[6], kFields[6]));
  if (f[7] == nullptr) return Unexpected(json::missing_field(kFields[7]));
  document.raw_byte_start = NORVANE_TRY(json::read_u64(*f[7]));
  if (f[8] == nullptr) return Unexpected(json::missing_field(kFields[8]));
  document.raw_byte_end = NORVANE_TRY(json::read_u64(*f[8]));
  document.parent_chat_id = NORVANE_TRY(optional_string(f[9]));
  document.agent_path = NORVANE_TRY(optional_string(f[10]));
  document.agent_nickname = NORVANE_TRY(optional_string(f[11]));
  return document;
}

}  // namespace norvane::search
