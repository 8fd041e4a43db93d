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
// A field read through a codec of its own is written by the codec's `append_text` when it has
// one, else as that codec writes it into a JSON value.
//
// Fallible writes: a value codec may refuse a value it cannot write (a path that is not valid
// UTF-8) by declaring `static Status check(const T&)`. `codec::check(value)` runs every such check
// within a value, visiting only the parts whose types can hold a refused value, and
// `codec::try_append_text` / `codec::try_to_text` check before writing.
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

// The values a vector, map or owned pointer holds.
template <typename T>
struct ElementOf;
template <typename T>
struct ElementOf<std::vector<T>> {
  using type = T;
};
template <typename T, typename Less>
struct ElementOf<std::map<std::string, T, Less>> {
  using type = T;
};
template <typename T>
struct ElementOf<std::unique_ptr<T>> {
  using type = T;
};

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

template <typename T, typename Tag, typename... Tables>
struct SchemaKind<SelectedSchema<T, Tag, Tables...>> {
  static constexpr int value = 5;
};

template <typename T>
constexpr int schema_kind() {
  if constexpr (Described<T>) {
    return SchemaKind<SchemaOf<T>>::value;
  } else {
    return 0;
  }
}

// A codec that writes its own compact text (one that is not a table, or refines a value's text).
template <typename C, typename V>
concept TextWriter = requires(const V& v, std::string& out) { C::append_text(v, out); };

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
  } else if constexpr (TextWriter<C, V>) {
    C::append_text(v, out);
  } else {
    json::write(C::write(v), out);
  }
}

template <Presence P, typename O, typename M, typename C>
void append_field(const Field<P, O, M, C>& field, const O& owner, bool& first, std::string& out) {
  const M& m = owner.*(field.member);
  if constexpr (P == Presence::required || P == Presence::defaulted) {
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

template <typename O, typename Table>
void append_fields(const Table& table, const O& value, bool& first, std::string& out) {
  std::apply([&](const auto&... f) { (append_field(f, value, first, out), ...); }, table.fields);
}

// Calls `visit(table, owner)` with the table a selected record's tag selects and the object that
// holds its fields.
template <typename T, typename Visit>
decltype(auto) visit_selected_table(const T& value, Visit&& visit) {
  const auto& schema = schema_of<T>;
  using Tables = std::remove_cvref_t<decltype(schema.tables)>;
  constexpr std::size_t kTables = std::tuple_size_v<Tables>;
  const std::size_t selected = schema.table_of(value.*(schema.tag));
  auto visit_one = [&]<std::size_t I>(std::integral_constant<std::size_t, I>) {
    using Parts = TableParts<T, std::tuple_element_t<I, Tables>>;
    const auto& entry = std::get<I>(schema.tables);
    return visit(Parts::schema(entry), Parts::owner(value, entry));
  };
  using R = decltype(visit_one(std::integral_constant<std::size_t, 0>{}));
  if constexpr (std::is_void_v<R>) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((selected == I ? (visit_one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }(std::make_index_sequence<kTables>{});
  } else {
    R result{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((selected == I ? (result = visit_one(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }(std::make_index_sequence<kTables>{});
    return result;
  }
}

// The entries of a record or tagged enumeration, without braces, so a tag can go before them.
template <typename T>
void append_entries(const T& value, bool& first, std::string& out) {
  if constexpr (IsUniquePtr<T>::value) {
    append_entries(*value, first, out);
  } else if constexpr (schema_kind<T>() == 1) {
    append_fields(schema_of<T>, value, first, out);
  } else if constexpr (schema_kind<T>() == 5) {
    append_key(schema_of<T>.tag_key, first, out);
    json::append_string(out, Codec<T>::tag_name(value));
    visit_selected_table(value, [&](const auto& table, const auto& owner) { append_fields(table, owner, first, out); });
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
  } else if constexpr (std::is_same_v<T, float>) {
    json::append_float(out, value);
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
  } else if constexpr (schema_kind<T>() == 1 || schema_kind<T>() == 2 || schema_kind<T>() == 5) {
    out.push_back('{');
    bool first = true;
    append_entries(value, first, out);
    out.push_back('}');
  } else if constexpr (schema_kind<T>() == 3) {
    std::visit([&](const auto& alt) { append_text(alt, out); }, as_variant(value));
  } else if constexpr (schema_kind<T>() == 4) {
    json::append_string(out, Codec<T>::name(value));
  } else if constexpr (TextWriter<Codec<T>, T>) {
    Codec<T>::append_text(value, out);
  } else {
    // Objects, empty arrays and types with a codec of their own: as they are written into a value.
    json::write(Codec<T>::write(value), out, kSortedKeys);
  }
}

// --- Fallible writes ---------------------------------------------------------------------------

template <typename C, typename V>
concept Checked = requires(const V& v) {
  { C::check(v) } -> std::same_as<Status>;
};

template <typename T>
constexpr bool can_fail();

namespace text_detail {

template <typename C, typename V>
constexpr bool codec_can_fail() {
  if constexpr (Checked<C, V>) {
    return true;
  } else if constexpr (std::is_same_v<C, Codec<V>>) {
    return can_fail<V>();
  } else {
    return false;
  }
}

template <typename F>
constexpr bool field_can_fail() {
  using C = typename F::codec_type;
  if constexpr (std::is_void_v<C>) {
    return false;  // a presence marker
  } else {
    return codec_can_fail<C, typename Held<typename F::member_type>::type>();
  }
}

template <typename T, typename... F>
constexpr bool any_field_can_fail(const RecordSchema<T, F...>*) {
  return (field_can_fail<F>() || ...);
}

template <typename T, typename Tag, typename... Tables>
constexpr bool any_table_can_fail(const SelectedSchema<T, Tag, Tables...>*) {
  return (any_field_can_fail(static_cast<const typename TableParts<T, Tables>::Schema*>(nullptr)) || ...);
}

template <typename... A>
constexpr bool any_alternative_can_fail(const std::variant<A...>*) {
  return ((!kIsUnmodelled<A> && can_fail<A>()) || ...);
}

template <typename C, typename V>
Status check_value(const V& v);

template <typename F, typename O>
Status check_field(const F& field, const O& owner) {
  using C = typename F::codec_type;
  if constexpr (!field_can_fail<F>()) {
    return {};
  } else {
    const auto& m = owner.*(field.member);
    if constexpr (F::presence == Presence::omitted_when_none || F::presence == Presence::null_when_none) {
      return m ? check_value<C>(*m) : Status{};
    } else if constexpr (F::presence == Presence::three_states) {
      return m.has_value() ? check_value<C>(m.value()) : Status{};
    } else {
      return check_value<C>(m);
    }
  }
}

template <typename Table, typename O>
Status check_fields(const Table& table, const O& value) {
  Status status;
  std::apply([&](const auto&... f) { ((status = check_field(f, value), status.ok()) && ...); }, table.fields);
  return status;
}

}  // namespace text_detail

// Whether writing a T can be refused: its codec checks its values, or a part of it can fail.
template <typename T>
constexpr bool can_fail() {
  using namespace text_detail;
  if constexpr (Checked<Codec<T>, T>) {
    return true;
  } else if constexpr (IsVector<T>::value || IsMap<T>::value || IsUniquePtr<T>::value) {
    return can_fail<typename ElementOf<T>::type>();
  } else if constexpr (schema_kind<T>() == 1) {
    return any_field_can_fail(static_cast<const SchemaOf<T>*>(nullptr));
  } else if constexpr (schema_kind<T>() == 5) {
    return any_table_can_fail(static_cast<const SchemaOf<T>*>(nullptr));
  } else if constexpr (schema_kind<T>() == 2 || schema_kind<T>() == 3) {
    return any_alternative_can_fail(static_cast<const VariantOf<T>*>(nullptr));
  } else {
    return false;
  }
}

// Runs every check of the codecs within `value`; the first refusal is the error.
template <typename T>
Status check(const T& value) {
  using namespace text_detail;
  if constexpr (!can_fail<T>()) {
    return {};
  } else if constexpr (Checked<Codec<T>, T>) {
    return Codec<T>::check(value);
  } else if constexpr (IsUniquePtr<T>::value) {
    return check(*value);
  } else if constexpr (IsVector<T>::value) {
    for (const auto& item : value) NORVANE_CHECK(check(item));
    return {};
  } else if constexpr (IsMap<T>::value) {
    for (const auto& [key, item] : value) NORVANE_CHECK(check(item));
    return {};
  } else if constexpr (schema_kind<T>() == 1) {
    return check_fields(schema_of<T>, value);
  } else if constexpr (schema_kind<T>() == 5) {
    return visit_selected_table(value, [](const auto& table, const auto& owner) { return check_fields(table, owner); });
  } else {
    return std::visit([](const auto& alt) -> Status {
      using A = std::remove_cvref_t<decltype(alt)>;
      if constexpr (kIsUnmodelled<A>) {
        return {};
      } else {
        return check(alt);
      }
    }, as_variant(value));
  }
}

template <typename C, typename V>
Status text_detail::check_value(const V& v) {
  if constexpr (Checked<C, V>) {
    return C::check(v);
  } else {
    return check(v);
  }
}

// Compact text of a value whose codecs may refuse it; on a refusal nothing is appended.
template <typename T>
Status try_append_text(const T& value, std::string& out) {
  NORVANE_CHECK(check(value));
  append_text(value, out);
  return {};
}

template <typename T>
Result<std::string> try_to_text(const T& value) {
  std::string out;
  NORVANE_CHECK(try_append_text(value, out));
  return out;
}

template <typename T>
std::string to_text(const T& value) {
  std::string out;
  append_text(value, out);
  return out;
}

}  // namespace norvane::common::codec
