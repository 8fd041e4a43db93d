#include "common/codec/enums.h"

#include <algorithm>
#include <fmt/format.h>

namespace norvane::common::codec {

namespace {

std::ptrdiff_t position(std::span<const std::string_view> names, std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : it - names.begin();
}

}  // namespace

Result<std::size_t> read_variant_name(const Value& v, std::span<const std::string_view> names) {
  if (const std::string* text = v.if_string()) {
    std::ptrdiff_t i = position(names, *text);
    if (i < 0) return Unexpected(json::unknown_variant(*text, names));
    return static_cast<std::size_t>(i);
  }
  if (const Object* o = v.if_object()) {
    // {"name": null} names a variant too; the writer writes the string, so the round trip fails.
    if (o->size() != 1) return Unexpected(json::invalid_value(v, "map with a single key"));
    const Member& only = (*o)[0];
    std::ptrdiff_t i = position(names, only.key);
    if (i < 0) return Unexpected(json::unknown_variant(only.key, names));
    const Object* inner = only.value.if_object();
    if (!only.value.is_null() && (inner == nullptr || !inner->empty())) {
      return Unexpected(json::invalid_type(only.value, "unit"));
    }
    return static_cast<std::size_t>(i);
  }
  return Unexpected(json::invalid_type(v, "string or map"));
}

Result<std::size_t> read_tag(const Value& tag, std::span<const std::string_view> tags, bool integer_tags) {
  if (const std::string* text = tag.if_string()) {
    std::ptrdiff_t i = position(tags, *text);
    if (i < 0) return Unexpected(json::unknown_variant(*text, tags));
    return static_cast<std::size_t>(i);
  }
  if (integer_tags && tag.kind() == json::Kind::unsigned_integer) {
    if (tag.as_unsigned() >= tags.size()) {
      return Unexpected(json::invalid_value(tag, fmt::format("variant index 0 <= i < {}", tags.size())));
    }
    return static_cast<std::size_t>(tag.as_unsigned());
  }
  return Unexpected(json::invalid_type(tag, "variant identifier"));
}

Error internally_tagged_type_error(const Value& v, std::string_view name) {
  return json::invalid_type(v, fmt::format("internally tagged enum {}", name));
}

}  // namespace norvane::common::codec
