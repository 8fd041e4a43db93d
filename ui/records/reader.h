#pragma once

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "common/result.h"

// The interface's strict reading of the service's records. Records are declared once as codec
// tables (common/codec); this reader walks those tables under the interface's own rules:
// objects only, keys it does not know ignored, required keys present and not null, exact integer
// ranges, closed text tables, tagged records read tag first, and each record's own check.
// Errors read "<path>: <reason>" (for example "chats[3].project.kind: Project fields must not be
// empty") and never quote a value, since values are the user's chat titles and paths.
namespace norvane::ui {

namespace codec = common::codec;
namespace bj = boost::json;

// Where a value sits in the line; built on the stack while reading, written out only on failure.
struct Path {
  const Path* parent = nullptr;
  std::string_view key;  // empty for an array element
  std::size_t index = 0;

  Path child(std::string_view k) const { return Path{this, k, 0}; }
  Path element(std::size_t i) const { return Path{this, {}, i}; }
};

// "chats[3].project"; the root is "line".
std::string path_text(const Path& path);
Error read_error(const Path& path, std::string_view reason);

// A record type may declare its own check: `std::optional<std::string_view> ui_check(const T&)`
// (found by argument-dependent lookup) returning the failure text. A failed check fails at the
// record's "kind" key.
template <typename T>
concept Checked = requires(const T& t) {
  { ui_check(t) } -> std::same_as<std::optional<std::string_view>>;
};

template <typename T, typename = void>
struct Reader;

Status read_value(const bj::value& v, bool& out, const Path& path);
Status read_value(const bj::value& v, std::int64_t& out, const Path& path);
Status read_value(const bj::value& v, std::uint64_t& out, const Path& path);
Status read_value(const bj::value& v, double& out, const Path& path);
Status read_value(const bj::value& v, std::string& out, const Path& path);

// Looks up an enumeration text; -1 when it is not in the table.
std::ptrdiff_t text_index(std::span<const std::string_view> names, std::string_view text);

template <typename T>
Status read_value(const bj::value& v, T& out, const Path& path) {
  return Reader<T>::read(v, out, path);
}

template <typename T>
Status read_value(const bj::value& v, std::vector<T>& out, const Path& path) {
  const bj::array* a = v.if_array();
  if (a == nullptr) return Unexpected(read_error(path, "expected an array"));
  out.clear();
  out.reserve(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    NORVANE_CHECK(read_value((*a)[i], out.emplace_back(), path.element(i)));
  }
  return {};
}

// One field of a record table, read from an object under the field's presence rule.
template <typename Field, typename Owner>
Status read_field(const Field& field, const bj::object& o, Owner& owner, const Path& path) {
  using codec::Presence;
  static_assert(Field::presence == Presence::required || Field::presence == Presence::omitted_when_none ||
                    Field::presence == Presence::null_when_none,
                "the interface's records use required and optional keys only");
  auto& member = owner.*(field.member);
  Path here = path.child(field.key);
  auto it = o.find(field.key);
  if constexpr (Field::presence == Presence::required) {
    if (it == o.end()) return Unexpected(read_error(here, "required key is missing"));
    if (it->value().is_null()) return Unexpected(read_error(here, "required key is null"));
    return read_value(it->value(), member, here);
  } else {
    if (it == o.end() || it->value().is_null()) {
      member.reset();
      return {};
    }
    return read_value(it->value(), member.emplace(), here);
  }
}

template <typename T>
Status apply_check(const T& value, const Path& path) {
  if constexpr (Checked<T>) {
    if (auto failure = ui_check(value)) return Unexpected(read_error(path.child("kind"), *failure));
  }
  return {};
}

template <typename T>
Status read_record_entries(const bj::object& o, T& out, const Path& path) {
  const auto& schema = codec::schema_of<T>;
  Status status;
  std::apply([&](const auto&... field) { (void)((status = read_field(field, o, out, path)).ok() && ...); },
             schema.fields);
  if (!status) return status;
  return apply_check(out, path);
}

template <typename T>
Status read_object(const bj::value& v, T& out, const Path& path) {
  const bj::object* o = v.if_object();
  if (o == nullptr) return Unexpected(read_error(path, "expected an object"));
  return read_record_entries(*o, out, path);
}

template <typename T>
using SchemaOf = std::remove_cvref_t<decltype(codec_schema(codec::Type<T>{}))>;

template <typename T>
inline constexpr bool kIsRecord = false;
template <typename T, typename... F>
inline constexpr bool kIsRecord<codec::RecordSchema<T, F...>> = true;
template <typename T>
inline constexpr bool kIsTagged = false;
template <typename T, std::size_t N>
inline constexpr bool kIsTagged<codec::TaggedSchema<T, N>> = true;
template <typename T>
inline constexpr bool kIsStrings = false;
template <typename E, std::size_t N>
inline constexpr bool kIsStrings<codec::StringsSchema<E, N>> = true;

// Records: an object whose keys are the table's; other keys are passed over.
template <typename T>
struct Reader<T, std::enable_if_t<kIsRecord<SchemaOf<T>>>> {
  static Status read(const bj::value& v, T& out, const Path& path) { return read_object(v, out, path); }
};

// Enumerations without data: exactly one of the table's texts.
template <typename E>
struct Reader<E, std::enable_if_t<kIsStrings<SchemaOf<E>>>> {
  static Status read(const bj::value& v, E& out, const Path& path) {
    const bj::string* s = v.if_string();
    if (s == nullptr) return Unexpected(read_error(path, "expected a string"));
    std::ptrdiff_t i = text_index(codec::schema_of<E>.names, std::string_view(*s));
    if (i < 0) return Unexpected(read_error(path, "unknown text"));
    out = static_cast<E>(i);
    return {};
  }
};

// Tagged records: the tag first, then only the keys of that variant.
template <typename T>
struct Reader<T, std::enable_if_t<kIsTagged<SchemaOf<T>>>> {
  using Variant = codec::VariantOf<T>;

  template <std::size_t I>
  static Status read_alternative(const bj::object& o, T& out, const Path& path) {
    using A = std::variant_alternative_t<I, Variant>;
    return read_record_entries<A>(o, codec::as_variant(out).template emplace<I>(), path);
  }

  static Status read(const bj::value& v, T& out, const Path& path) {
    const auto& schema = codec::schema_of<T>;
    const bj::object* o = v.if_object();
    if (o == nullptr) return Unexpected(read_error(path, "expected an object"));
    Path tag_path = path.child(schema.tag_key);
    auto it = o->find(schema.tag_key);
    if (it == o->end()) return Unexpected(read_error(tag_path, "required key is missing"));
    const bj::string* tag = it->value().if_string();
    if (tag == nullptr) return Unexpected(read_error(tag_path, "expected a string"));
    std::ptrdiff_t index = text_index(schema.tags, std::string_view(*tag));
    if (index < 0) return Unexpected(read_error(tag_path, "unknown kind"));
    using Fn = Status (*)(const bj::object&, T&, const Path&);
    static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Fn, sizeof...(I)>{&read_alternative<I>...};
    }(std::make_index_sequence<std::variant_size_v<Variant>>{});
    NORVANE_CHECK(readers[static_cast<std::size_t>(index)](*o, out, path));
    return apply_check(out, path);
  }
};

// Reads a whole value of T from a parsed line.
template <typename T>
Result<T> read_record(const bj::value& v) {
  T out{};
  NORVANE_CHECK(read_value(v, out, Path{}));
  return out;
}

// Parses one line as JSON. Ill-formed UTF-8 is first repaired (each maximal ill-formed
// subsequence becomes U+FFFD), so that a stray byte in a title does not end the link.
Result<bj::value> parse_line(std::string_view bytes, bj::storage_ptr storage = {});

// The text of an enumeration value from its table.
template <typename E>
std::string_view text_of(E value) {
  return codec::schema_of<E>.names[static_cast<std::size_t>(value)];
}

// The tag of a tagged record's current variant.
template <typename T>
std::string_view tag_of(const T& value) {
  return codec::schema_of<T>.tags[codec::as_variant(value).index()];
}

}  // namespace norvane::ui
