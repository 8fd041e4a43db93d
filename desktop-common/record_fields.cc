#include "desktop-common/record_fields.h"

namespace norvane::desktop::record {

namespace json = common::json;

Result<Fields> Fields::of(const Value& value, std::span<const std::string_view> names,
                          std::string_view expectation) {
  const json::Object* object = value.if_object();
  if (!object) return Unexpected(json::invalid_type(value, expectation));
  Fields fields;
  fields.names_ = names;
  fields.values_.assign(names.size(), nullptr);
  for (const json::Member& member : *object) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (member.key != names[i]) continue;
      if (fields.values_[i]) return Unexpected(json::duplicate_field(names[i]));
      fields.values_[i] = &member.value;
      break;
    }
  }
  return fields;
}

Result<const Value*> Fields::required(std::size_t i) const {
  if (!values_[i]) return Unexpected(json::missing_field(names_[i]));
  return values_[i];
}

Result<std::size_t> read_tag(const Value& value, std::string_view tag, std::span<const std::string_view> variants,
                             std::string_view expectation) {
  const json::Object* object = value.if_object();
  if (!object) return Unexpected(json::invalid_type(value, expectation));
  const Value* found = nullptr;
  for (const json::Member& member : *object) {
    if (member.key != tag) continue;
    if (found) return Unexpected(json::duplicate_field(tag));
    found = &member.value;
  }
  if (!found) return Unexpected(json::missing_field(tag));
  return read_enum(*found, variants);
}

Result<std::size_t> read_enum(const Value& value, std::span<const std::string_view> members) {
  const std::string* text = value.if_string();
  if (!text) return Unexpected(json::invalid_type(value, "variant identifier"));
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (*text == members[i]) return i;
  }
  return Unexpected(json::unknown_variant(*text, members));
}

Result<std::string> read_text(const Value& value) {
  return std::string(NORVANE_TRY(json::read_string(value)));
}

Result<std::optional<std::string>> read_optional_text(const Value* value) {
  if (!value || value->is_null()) return std::optional<std::string>();
  return std::optional<std::string>(NORVANE_TRY(read_text(*value)));
}

}  // namespace norvane::desktop::record
