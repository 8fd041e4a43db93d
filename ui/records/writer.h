#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "common/json/writer.h"
#include "ui/records/reader.h"

// The interface's own compact JSON from the same codec tables it reads with: keys in table
// order, optional keys left out when none (null is never written), and every "/" written as
// "\/" as the service's command reader expects.
namespace norvane::ui {

inline constexpr common::json::WriteOptions kActionText{.escape_solidus = true};

void append_json(std::string& out, bool value);
void append_json(std::string& out, std::int64_t value);
void append_json(std::string& out, std::uint64_t value);
void append_json(std::string& out, const std::string& value);

template <typename E>
  requires kIsStrings<SchemaOf<E>>
void append_json(std::string& out, E value) {
  common::json::append_string(out, text_of(value), kActionText);
}

template <typename T>
void append_key(std::string& out, std::string_view key) {
  if (out.back() != '{') out += ',';
  common::json::append_string(out, key, kActionText);
  out += ':';
}

// The record's fields in table order, each as `,"key":value`; the caller writes the braces.
template <typename T>
void append_fields(std::string& out, const T& record) {
  std::apply(
      [&](const auto&... field) {
        // Unused for a record without fields.
        [[maybe_unused]] auto one = [&](const auto& f) {
          const auto& member = record.*(f.member);
          if constexpr (requires { member.has_value(); }) {
            if (!member) return;
            append_key<T>(out, f.key);
            append_json(out, *member);
          } else {
            append_key<T>(out, f.key);
            append_json(out, member);
          }
        };
        (one(field), ...);
      },
      codec::schema_of<T>.fields);
}

// A tagged record: the tag first, then the variant's fields.
template <typename T>
  requires kIsTagged<SchemaOf<T>>
void append_json(std::string& out, const T& value) {
  out += '{';
  append_key<T>(out, codec::schema_of<T>.tag_key);
  common::json::append_string(out, tag_of(value), kActionText);
  std::visit([&](const auto& data) { append_fields(out, data); }, codec::as_variant(value));
  out += '}';
}

}  // namespace norvane::ui
