#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common-api/identifiers.h"
#include "common-api/project_id.h"
#include "common/json/read_error.h"
#include "common/json/value.h"
#include "common/result.h"

// How one C++ type is read from and written to a JSON value in the program's own records.
// Readers report with the JSON core's vocabulary ("invalid type: ..., expected ...").
namespace norvane::common_api {

namespace json = common::json;

template <typename T, typename = void>
struct JsonCodec;

// An enumeration written as one of its names. Specialize with
// `static constexpr std::array<std::pair<E, std::string_view>, N> names`.
template <typename E>
struct EnumNames;

template <typename E, typename = void>
inline constexpr bool kHasEnumNames = false;
template <typename E>
inline constexpr bool kHasEnumNames<E, std::void_t<decltype(EnumNames<E>::names)>> = true;

template <typename E>
std::string_view enum_name(E value) {
  for (const auto& [v, name] : EnumNames<E>::names) {
    if (v == value) return name;
  }
  return {};
}

template <>
struct JsonCodec<std::string> {
  static Result<std::string> read(const json::Value& value) { return std::string(NORVANE_TRY(json::read_string(value))); }
  static json::Value write(const std::string& value) { return json::Value(value); }
};

template <>
struct JsonCodec<bool> {
  static Result<bool> read(const json::Value& value) { return json::read_bool(value); }
  static json::Value write(bool value) { return json::Value(value); }
};

template <>
struct JsonCodec<std::uint8_t> {
  static Result<std::uint8_t> read(const json::Value& value) { return json::read_u8(value); }
  static json::Value write(std::uint8_t value) { return json::Value(std::uint64_t{value}); }
};

// Any JSON value, kept as read.
template <>
struct JsonCodec<json::Value> {
  static Result<json::Value> read(const json::Value& value) { return value; }
  static json::Value write(const json::Value& value) { return value; }
};

// Null and an absent key both read as nothing.
template <typename T>
struct JsonCodec<std::optional<T>> {
  static Result<std::optional<T>> read(const json::Value& value) {
    if (value.is_null()) return std::optional<T>();
    return std::optional<T>(NORVANE_TRY(JsonCodec<T>::read(value)));
  }
  static json::Value write(const std::optional<T>& value) {
    return value ? JsonCodec<T>::write(*value) : json::Value(nullptr);
  }
};

template <typename T>
struct JsonCodec<std::vector<T>> {
  static Result<std::vector<T>> read(const json::Value& value) {
    const json::Array* array = value.if_array();
    if (array == nullptr) return Unexpected(json::invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(array->size());
    for (const auto& item : *array) out.push_back(NORVANE_TRY(JsonCodec<T>::read(item)));
    return out;
  }
  static json::Value write(const std::vector<T>& values) {
    json::Array array;
    array.reserve(values.size());
    for (const auto& value : values) array.push_back(JsonCodec<T>::write(value));
    return json::Value(std::move(array));
  }
};

// Identifiers are strings checked by their rule; a failed rule is the read's error.
template <typename Tag>
struct JsonCodec<Identifier<Tag>> {
  static Result<Identifier<Tag>> read(const json::Value& value) {
    auto text = NORVANE_TRY(json::read_string(value));
    auto id = Identifier<Tag>::from_str(text);
    if (!id.ok()) return Unexpected(Error(std::string(id.error().message())));
    return std::move(id).value();
  }
  static json::Value write(const Identifier<Tag>& id) { return json::Value(id.str()); }
};

template <>
struct JsonCodec<ProjectId> {
  static Result<ProjectId> read(const json::Value& value) {
    auto text = NORVANE_TRY(json::read_string(value));
    auto id = ProjectId::from_str(text);
    if (!id.ok()) return Unexpected(Error(std::string(id.error().message())));
    return std::move(id).value();
  }
  static json::Value write(const ProjectId& id) { return json::Value(id.str()); }
};

// Enumerations read from their name, or from a one-key object whose key is the name and
// whose value is null, as the JSON reader of the other side accepts for enumerations.
template <typename E>
struct JsonCodec<E, std::enable_if_t<kHasEnumNames<E>>> {
  static Result<E> read(const json::Value& value) {
    std::string_view name;
    if (const std::string* text = value.if_string()) {
      name = *text;
    } else if (const json::Object* object = value.if_object()) {
      if (object->size() != 1) return Unexpected(json::invalid_value(value, "map with a single key"));
      const json::Member& member = (*object)[0];
      if (!member.value.is_null()) return Unexpected(json::invalid_type(member.value, "unit variant"));
      name = member.key;
    } else {
      return Unexpected(json::invalid_type(value, "string or map"));
    }
    for (const auto& [v, n] : EnumNames<E>::names) {
      if (n == name) return v;
    }
    std::array<std::string_view, EnumNames<E>::names.size()> expected{};
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = EnumNames<E>::names[i].second;
    return Unexpected(json::unknown_variant(name, expected));
  }
  static json::Value write(E value) { return json::Value(enum_name(value)); }
};

}  // namespace norvane::common_api
