#pragma once

#include <charconv>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "common/codec/enums.h"
#include "common/codec/record.h"
#include "common/codec/value_codecs.h"
#include "common/json/writer.h"

// Compact JSON text of a described type, written straight from its table: the same keys and values
// as `codec::write`, but with the order fixed where a JSON value leaves it free. A record writes
// its keys in table order (a tagged enumeration its tag first); a map writes its entries in byte
// order of the keys; a JSON value held unchanged writes the keys of its objects in byte order.
//
//   std::string text;
//   codec::append_text(item, text);   // {"type":"Plan","id":"p","text":"…"}
//
// A field read through a codec of its own is written as that codec writes it into a JSON value, or
// by the codec's own `append_text` when it has one.
namespace norvane::common::codec {

template <typename T>
void append_text(const T& value, std::string& out);

namespace text_detail {

inline constexpr json::WriteOptions kSortedKeys{.escape_solidus = false, .sort_keys = true};

template <typename Int>
void append_integer(Int i, std::string& out) {
  char buffer[24];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, i);
  out.append(buffer, r.ptr);
}

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};
template <typename T>
struct IsMap : std::false_type {};
template <typename T, typename Less>
struct IsMap<std::map<std::string, T, Less>> : std::true_type {};
template <typename T>
struct IsUniquePtr : std::false_type {};
template <typename T>
struct IsUniquePtr<std::unique_ptr<T>> : std::true_type {};

template <typename T>
using SchemaOf = std::remove_cvref_t<decltype(codec_schema(Type<T>{}))>;

template <typename S>
struct SchemaKind {
  static constexpr int value = 0;
};
template <typename T, typename... F>
struct SchemaKind<RecordSchema<T, F...>> {
  static constexpr int value = 1;
};
template <typename T, std::size_t N>
struct SchemaKind<TaggedSchema<T, N>> {
  static constexpr int value = 2;
};
template <typename T>
struct SchemaKind<UntaggedSchema<T>> {
  static constexpr int value = 3;
};
template <typename E, std::size_t N>
struct SchemaKind<StringsSchema<E, N>> {
  static constexpr int value = 4;
};

template <typename T>
constexpr int schema_kind() {
  if constexpr (Described<T>) {
    return SchemaKind<SchemaOf<T>>::value;
  } else {
    return 0;
  }
}

// Writes `key:` with the separator that goes before it.
inline void append_key(std::string_view key, bool& first, std::string& out) {
  if (!first) out.push_back(',');
  first = false;
  json::append_string(out, key);
  out.push_back(':');
}

// A field's value: by its type, or by its own codec when it has one. A codec that writes a record
// kept outside the tables (in its own key order) gives `append_text` itself.
template <typename C, typename V>
void append_value(const V& v, std::string& out) {
  if constexpr (std::is_same_v<C, Codec<V>>) {
    append_text(v, out);
  } else if constexpr (requires { C::append_text(v, out); }) {
    C::append_text(v, out);
  } else {
    json::write(C::write(v), out);
  }
}

template <Presence P, typename O, typename M, typename C>
void append_field(const Field<P, O, M, C>& field, const O& owner, bool& first, std::string& out) {
  const M& m = owner.*(field.member);
  if constexpr (P == Presence::required) {
    append_key(field.key, first, out);
    append_value<C>(m, out);
  } else if constexpr (P == Presence::omitted_when_empty) {
    if (m.empty()) return;
    append_key(field.key, first, out);
    append_value<C>(m, out);
  } else if constexpr (P == Presence::omitted_when_none) {
    if (!m) return;
    append_key(field.key, first, out);
    append_value<C>(*m, out);
  } else if constexpr (P == Presence::null_when_none) {
    append_key(field.key, first, out);
    if (m) {
      append_value<C>(*m, out);
    } else {
      out.append("null");
    }
  } else if constexpr (P == Presence::three_states) {
    if (m.is_absent()) return;
    append_key(field.key, first, out);
    if (m.is_null()) {
      out.append("null");
    } else {
      append_value<C>(m.value(), out);
    }
  } else {
    if (!m) return;
    append_key(field.key, first, out);
    out.append("null");
  }
}

// The entries of a record or tagged enumeration, without braces, so a tag can go before them.
template <typename T>
void append_entries(const T& value, bool& first, std::string& out) {
  if constexpr (IsUniquePtr<T>::value) {
    append_entries(*value, first, out);
  } else if constexpr (schema_kind<T>() == 1) {
    std::apply([&](const auto&... f) { (append_field(f, value, first, out), ...); }, schema_of<T>.fields);
  } else {
    static_assert(schema_kind<T>() == 2, "entries come from records and tagged enumerations");
    const auto& schema = schema_of<T>;
    const auto& v = as_variant(value);
    append_key(schema.tag_key, first, out);
    json::append_string(out, schema.tags[v.index()]);
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if constexpr (!kIsUnmodelled<A>) append_entries(alt, first, out);
        },
        v);
  }
}

}  // namespace text_detail

template <typename T>
void append_text(const T& value, std::string& out) {
  using namespace text_detail;
  if constexpr (std::is_same_v<T, bool>) {
    out.append(value ? "true" : "false");
  } else if constexpr (std::is_integral_v<T>) {
    append_integer(value, out);
  } else if constexpr (std::is_same_v<T, double>) {
    json::append_double(out, value);
  } else if constexpr (std::is_same_v<T, std::string>) {
    json::append_string(out, value);
  } else if constexpr (std::is_same_v<T, Value>) {
    json::write(value, out, kSortedKeys);
  } else if constexpr (std::is_same_v<T, Number>) {
    json::write(value.value, out, kSortedKeys);
  } else if constexpr (IsUniquePtr<T>::value) {
    append_text(*value, out);
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : value) {
      if (!first) out.push_back(',');
      first = false;
      append_text(item, out);
    }
    out.push_back(']');
  } else if constexpr (IsMap<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : value) {
      append_key(key, first, out);
      append_text(item, out);
    }
    out.push_back('}');
  } else if constexpr (schema_kind<T>() == 1 || schema_kind<T>() == 2) {
    out.push_back('{');
    bool first = true;
    append_entries(value, first, out);
    out.push_back('}');
  } else if constexpr (schema_kind<T>() == 3) {
    std::visit([&](const auto& alt) { append_text(alt, out); }, as_variant(value));
  } else if constexpr (schema_kind<T>() == 4) {
    json::append_string(out, Codec<T>::name(value));
  } else {
    // Objects, empty arrays and types with a codec of their own: as they are written into a value.
    json::write(Codec<T>::write(value), out, kSortedKeys);
  }
}

template <typename T>
std::string to_text(const T& value) {
  std::string out;
  append_text(value, out);
  return out;
}

}  // namespace norvane::common::codec
