#include "search/quickwit_document.h"

#include "common/json/read_error.h"
#include "common/json/writer.h"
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

namespace norvane::search {

namespace {

void append_key(std::string& out, std::string_view key, bool first) {
  if (!first) out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

void append_text(std::string& out, std::string_view key, std::string_view value, bool first = false) {
  append_key(out, key, first);
  common::json::append_string(out, value);
}

void append_optional(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  if (value) append_text(out, key, *value);
}

}  // namespace

void append_quickwit_document_json(std::string& out, const QuickwitDocument& document) {
  out.push_back('{');
  if (document.project_id) append_text(out, "project_id", *document.project_id, true);
  append_text(out, "message_id", document.message_id, !document.project_id);
  append_text(out, "text", document.text);
  append_key(out, "timestamp", false);
  out.append(std::to_string(document.timestamp));
  append_text(out, "kind", document.kind);
  append_text(out, "role", document.role);
  append_text(out, "raw_object_key", document.raw_object_key);
  append_key(out, "raw_byte_start", false);
  out.append(std::to_string(document.raw_byte_start));
  append_key(out, "raw_byte_end", false);
  out.append(std::to_string(document.raw_byte_end));
  append_optional(out, "parent_chat_id", document.parent_chat_id);
  append_optional(out, "agent_path", document.agent_path);
  append_optional(out, "agent_nickname", document.agent_nickname);
  out.push_back('}');
}

std::string quickwit_document_json(const QuickwitDocument& document) {
  std::string out;
  out.reserve(document.text.size() + 256);
  append_quickwit_document_json(out, document);
  return out;
}

}  // namespace norvane::search
