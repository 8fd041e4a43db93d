#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/codec/record.h"
#include "common/codec/value_codecs.h"

// Enumerations: internally tagged (a tag key beside the variant's own keys), untagged (forms tried
// in order) and enumerations without data (a fixed set of strings).
namespace norvane::common::codec {

// The std::variant an enumeration type derives from.
template <typename... Ts>
std::variant<Ts...>& as_variant(std::variant<Ts...>& v) {
  return v;
}
template <typename... Ts>
const std::variant<Ts...>& as_variant(const std::variant<Ts...>& v) {
  return v;
}
template <typename T>
using VariantOf = std::remove_cvref_t<decltype(as_variant(std::declval<T&>()))>;

// A variant whose tag is part of the format but whose record is not modelled yet: its tag names a
// position in the enumeration (and in the list of its tags), and reading it fails as an unknown
// variant. Replacing it by the variant's type is all it takes to add the variant.
template <std::size_t I>
struct Unmodelled {
  friend bool operator==(const Unmodelled&, const Unmodelled&) = default;
};

template <typename T>
inline constexpr bool kIsUnmodelled = false;
template <std::size_t I>
inline constexpr bool kIsUnmodelled<Unmodelled<I>> = true;

// Reads the name of a variant of an enumeration without data (and the Codex item tag): a string
// that must be one of `names`, or an object with exactly one key naming one, whose value is null or
// an empty object. Returns the position of the name.
Result<std::size_t> read_variant_name(const Value& v, std::span<const std::string_view> names);

// --- Internally tagged enumerations ---------------------------------------------------------

template <typename T, std::size_t N>
struct TaggedSchema {
  // "ClaudeCodeRecord": errors expect "internally tagged enum ClaudeCodeRecord".
  std::string_view name;
  std::string_view tag_key;
  // One tag per alternative of the variant, in declaration order.
  std::array<std::string_view, N> tags;
  // Whether an unsigned integer tag selects the variant at that position.
  bool integer_tags = true;
  // Whether a JSON array is read as the tag followed by the variant's values.
  bool array_form = true;

  // The tag must be a string (the top-level "type" of a Claude Code line).
  constexpr TaggedSchema string_tags_only() const {
    TaggedSchema copy = *this;
    copy.integer_tags = false;
    return copy;
  }
  // Only an object is read (the program's own records).
  constexpr TaggedSchema objects_only() const {
    TaggedSchema copy = *this;
    copy.array_form = false;
    return copy;
  }
};

template <typename T, std::size_t N>
constexpr TaggedSchema<T, N> tagged(std::string_view name, std::string_view tag_key,
                                    const std::string_view (&tags)[N]) {
  static_assert(std::variant_size_v<VariantOf<T>> == N, "one tag per alternative of the variant");
  TaggedSchema<T, N> schema{name, tag_key, {}, true, true};
  for (std::size_t i = 0; i < N; ++i) schema.tags[i] = tags[i];
  return schema;
}

// Resolves a tag value to a position; shared by every internally tagged enumeration.
Result<std::size_t> read_tag(const Value& tag, std::span<const std::string_view> tags, bool integer_tags);
Error internally_tagged_type_error(const Value& v, std::string_view name);

template <typename T, typename Schema>
struct TaggedCodec;

template <typename T, std::size_t N>
struct TaggedCodec<T, TaggedSchema<T, N>> {
  static constexpr const auto& schema = schema_of<T>;
  using Variant = VariantOf<T>;

  template <std::size_t I>
  using Alternative = std::variant_alternative_t<I, Variant>;
  template <std::size_t I>
  using AltCodec = Codec<Alternative<I>>;

  template <std::size_t I>
  static Status read_alt_entries(const Object& o, const Skip* skip, T& out, Context cx) {
    if constexpr (kIsUnmodelled<Alternative<I>>) {
      return fail_with(json::unknown_variant(schema.tags[I], schema.tags));
    } else {
      static_assert(EntryCodec<AltCodec<I>, Alternative<I>>, "a variant of a tagged enum must be a record");
      return AltCodec<I>::read_entries(o, skip, as_variant(out).template emplace<I>(), cx);
    }
  }
  template <std::size_t I>
  static Status read_alt_elements(std::span<const Value> elements, T& out, Context cx) {
    if constexpr (kIsUnmodelled<Alternative<I>>) {
      return fail_with(json::unknown_variant(schema.tags[I], schema.tags));
    } else {
      return AltCodec<I>::read_elements(elements, as_variant(out).template emplace<I>(), cx);
    }
  }
  using EntriesFn = Status (*)(const Object&, const Skip*, T&, Context);
  using ElementsFn = Status (*)(std::span<const Value>, T&, Context);
  static constexpr std::array<EntriesFn, N> entry_readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<EntriesFn, N>{&read_alt_entries<I>...};
  }(std::make_index_sequence<N>{});
  static constexpr std::array<ElementsFn, N> element_readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<ElementsFn, N>{&read_alt_elements<I>...};
  }(std::make_index_sequence<N>{});

  static Status read(const Value& v, T& out, Context cx) {
    if (const Object* o = v.if_object()) return read_entries(*o, nullptr, out, cx);
    if (const Array* a = v.if_array(); a != nullptr && schema.array_form) return read_elements(*a, out, cx);
    return fail_with(internally_tagged_type_error(v, schema.name));
  }

  // The tag may stand anywhere among the entries; the rest are read as the variant's record.
  static Status read_entries(const Object& o, const Skip* skip, T& out, Context) {
    const Value* tag = nullptr;
    if (o.sorted()) {
      tag = o.find(schema.tag_key);
    } else {
      // The program's own records keep repeated keys; a second tag is refused like any key.
      for (const Member& m : o) {
        if (m.key != schema.tag_key) continue;
        if (tag != nullptr) return fail_with(json::duplicate_field(schema.tag_key));
        tag = &m.value;
        NORVANE_CHECK(read_tag(*tag, schema.tags, schema.integer_tags));
      }
    }
    if (tag == nullptr) return fail_with(json::missing_field(schema.tag_key));
    auto index = read_tag(*tag, schema.tags, schema.integer_tags);
    if (!index) return fail_with(std::move(index).error());
    Skip taken{schema.tag_key, skip};
    return entry_readers[*index](o, &taken, out, Context{true});
  }

  // The array form: the tag first, then the variant's values.
  static Status read_elements(std::span<const Value> elements, T& out, Context) {
    if (elements.empty()) return fail_with(json::missing_field(schema.tag_key));
    auto index = read_tag(elements[0], schema.tags, schema.integer_tags);
    if (!index) return fail_with(std::move(index).error());
    return element_readers[*index](elements.subspan(1), out, Context{true});
  }

  static void write_entries(const T& t, Object& out) {
    const Variant& v = as_variant(t);
    out.push_back(std::string(schema.tag_key), Value(schema.tags[v.index()]));
    std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if constexpr (!kIsUnmodelled<A>) Codec<A>::write_entries(alt, out);
        },
        v);
  }
  static Value write(const T& t) {
    Object o;
    write_entries(t, o);
    return Value(std::move(o));
  }

  static bool matches_entries(const T& t, const Object& o, std::size_t& used) {
    const Variant& v = as_variant(t);
    const Value* tag = o.find(schema.tag_key);
    const std::string* text = tag != nullptr ? tag->if_string() : nullptr;
    if (text == nullptr || *text != schema.tags[v.index()]) return false;
    ++used;
    return std::visit(
        [&](const auto& alt) {
          using A = std::remove_cvref_t<decltype(alt)>;
          if constexpr (kIsUnmodelled<A>) {
            return false;
          } else {
            return Codec<A>::matches_entries(alt, o, used);
          }
        },
        v);
  }
  static bool matches(const T& t, const Value& v) {
    const Object* o = v.if_object();
    if (o == nullptr) return false;
    if (!o->sorted()) return write(t) == v;
    std::size_t used = 0;
    return matches_entries(t, *o, used) && used == o->size();
  }
};

// --- Untagged enumerations ---------------------------------------------------------------------

template <typename T>
struct UntaggedSchema {
  // "ClaudeCodeUserContent": the error is "data did not match any variant of untagged enum ...".
  std::string_view name;
};

// The alternatives of T's variant are tried in declaration order on the whole value; the first
// that reads is kept, and the errors of the others are dropped.
template <typename T>
constexpr UntaggedSchema<T> untagged(std::string_view name) {
  return UntaggedSchema<T>{name};
}

template <typename T, typename Schema>
struct UntaggedCodec;

template <typename T>
struct UntaggedCodec<T, UntaggedSchema<T>> {
  static constexpr const auto& schema = schema_of<T>;
  using Variant = VariantOf<T>;
  static constexpr std::size_t kCount = std::variant_size_v<Variant>;

  template <std::size_t I>
  static Status read_alt(const Value& v, T& out) {
    using A = std::variant_alternative_t<I, Variant>;
    return Codec<A>::read(v, as_variant(out).template emplace<I>(), Context{true});
  }

  static Status read(const Value& v, T& out, Context) {
    bool ok = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (read_alt<I>(v, out).ok() || ...);
    }(std::make_index_sequence<kCount>{});
    if (!ok) return fail_with(json::no_untagged_variant(schema.name));
    return {};
  }
  static Value write(const T& t) {
    return std::visit([](const auto& alt) { return Codec<std::remove_cvref_t<decltype(alt)>>::write(alt); },
                      as_variant(t));
  }
  static bool matches(const T& t, const Value& v) {
    return std::visit(
        [&](const auto& alt) { return Codec<std::remove_cvref_t<decltype(alt)>>::matches(alt, v); },
        as_variant(t));
  }
};

// --- Enumerations without data -----------------------------------------------------------------

template <typename E, std::size_t N>
struct StringsSchema {
  // The text of each enumerator, in the order of the enumerators (0, 1, ...).
  std::array<std::string_view, N> names;
};

template <typename E, std::size_t N>
constexpr StringsSchema<E, N> strings(const std::string_view (&names)[N]) {
  static_assert(std::is_enum_v<E>, "an enumeration without data is a C++ enum");
  StringsSchema<E, N> schema{};
  for (std::size_t i = 0; i < N; ++i) schema.names[i] = names[i];
  return schema;
}

// The same from a named list of texts kept beside the enumeration.
template <typename E, std::size_t N>
constexpr StringsSchema<E, N> strings(const std::array<std::string_view, N>& names) {
  static_assert(std::is_enum_v<E>, "an enumeration without data is a C++ enum");
  return StringsSchema<E, N>{names};
}

template <typename E, typename Schema>
struct StringsCodec;

template <typename E, std::size_t N>
struct StringsCodec<E, StringsSchema<E, N>> {
  static constexpr const auto& schema = schema_of<E>;

  static std::string_view name(E e) { return schema.names[static_cast<std::size_t>(e)]; }

  static Status read(const Value& v, E& out, Context) {
    auto index = read_variant_name(v, schema.names);
    if (!index) return fail_with(std::move(index).error());
    out = static_cast<E>(*index);
    return {};
  }
  static Value write(E e) { return Value(name(e)); }
  static bool matches(E e, const Value& v) {
    const std::string* text = v.if_string();
    return text != nullptr && *text == name(e);
  }
};

// --- Records whose tag selects their fields ----------------------------------------------------

// A flat record whose tag member (an enumeration without data) selects which of several field
// tables stands beside the tag; kinds that share a payload share a table. The tag is written
// first; reading refuses a repeated tag, passes over keys outside the selected table, and leaves
// members outside it at their defaults.
//
//   constexpr std::size_t table_of(CleanupState s) { return s == CleanupState::failed ? 2 : ...; }
//   constexpr auto codec_schema(codec::Type<CleanupUpdate>) {
//     using U = CleanupUpdate;
//     return codec::selected<U>("internally tagged enum CleanupUpdate", "kind", &U::state, table_of,
//                               codec::fields<U>(),
//                               codec::fields<U>(codec::required("files", &U::files), ...),
//                               codec::fields<U>(codec::required("error", &U::error)));
//   }
template <typename T, typename Tag, typename... Tables>
struct SelectedSchema {
  // A value that is not an object fails as "expected {expecting}".
  std::string_view expecting;
  std::string_view tag_key;
  Tag T::*tag;
  std::size_t (*table_of)(Tag);
  std::tuple<Tables...> tables;
};

// One table of a selected record: its fields, keys outside it passed over.
template <typename T, typename... F>
constexpr RecordSchema<T, F...> fields(F... f) {
  return record<T>("", open, f...).objects_only();
}

// A table whose fields belong to a member record of T and stand beside the tag.
template <typename T, typename Owner, typename Table>
struct MemberTable {
  Owner T::*member;
  Table table;
};
template <typename T, typename Owner, typename... F>
constexpr auto member_fields(Owner T::*member, F... f) {
  return MemberTable<T, Owner, RecordSchema<Owner, F...>>{member, fields<Owner>(f...)};
}

// The record table of one selected table, and the object its fields are members of.
template <typename T, typename Table>
struct TableParts;
template <typename T, typename... F>
struct TableParts<T, RecordSchema<T, F...>> {
  using Schema = RecordSchema<T, F...>;
  static constexpr const Schema& schema(const Schema& s) { return s; }
  static T& owner(T& t, const Schema&) { return t; }
  static const T& owner(const T& t, const Schema&) { return t; }
};
template <typename T, typename Owner, typename S>
struct TableParts<T, MemberTable<T, Owner, S>> {
  using Schema = S;
  static constexpr const S& schema(const MemberTable<T, Owner, S>& s) { return s.table; }
  static Owner& owner(T& t, const MemberTable<T, Owner, S>& s) { return t.*(s.member); }
  static const Owner& owner(const T& t, const MemberTable<T, Owner, S>& s) { return t.*(s.member); }
};

template <typename T, typename Tag, typename... Tables>
constexpr SelectedSchema<T, Tag, Tables...> selected(std::string_view expecting, std::string_view tag_key,
                                                     Tag T::*tag, std::type_identity_t<std::size_t (*)(Tag)> table_of,
                                                     Tables... tables) {
  return SelectedSchema<T, Tag, Tables...>{expecting, tag_key, tag, table_of, std::tuple<Tables...>(tables...)};
}

// One selected table of T: its entry in the schema, its record table and its owner. At namespace
// scope, not nested in SelectedCodec, because clang 14 mixes up the index of nested member templates.
template <typename T, std::size_t I>
struct SelectedTable {
  static constexpr const auto& entry = std::get<I>(schema_of<T>.tables);
  using Parts = TableParts<T, std::remove_cvref_t<decltype(std::get<I>(schema_of<T>.tables))>>;
  static constexpr const auto& schema = Parts::schema(entry);
  using Codec = RecordTable<SelectedTable, typename Parts::Schema>;
};

template <typename T, typename Schema>
struct SelectedCodec;

template <typename T, typename Tag, typename... Tables>
struct SelectedCodec<T, SelectedSchema<T, Tag, Tables...>> {
  static constexpr const auto& schema = schema_of<T>;
  static constexpr std::size_t kTables = sizeof...(Tables);

  static std::string_view tag_name(const T& t) { return schema_of<Tag>.names[static_cast<std::size_t>(t.*schema.tag)]; }
  static std::size_t table(const T& t) { return schema.table_of(t.*schema.tag); }

  template <std::size_t I>
  static Status read_table(const Object& o, const Skip* skip, T& out, Context cx) {
    using S = SelectedTable<T, I>;
    return S::Codec::read_entries(o, skip, S::Parts::owner(out, S::entry), cx);
  }
  template <std::size_t I>
  static void write_table(const T& t, Object& out) {
    using S = SelectedTable<T, I>;
    S::Codec::write_entries(S::Parts::owner(t, S::entry), out);
  }
  template <std::size_t I>
  static bool match_table(const T& t, const Object& o, std::size_t& used) {
    using S = SelectedTable<T, I>;
    return S::Codec::matches_entries(S::Parts::owner(t, S::entry), o, used);
  }
  using EntriesFn = Status (*)(const Object&, const Skip*, T&, Context);
  using WriteFn = void (*)(const T&, Object&);
  using MatchFn = bool (*)(const T&, const Object&, std::size_t&);
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<EntriesFn, kTables>{&read_table<I>...};
  }(std::index_sequence_for<Tables...>{});
  static constexpr auto writers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<WriteFn, kTables>{&write_table<I>...};
  }(std::index_sequence_for<Tables...>{});
  static constexpr auto matchers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<MatchFn, kTables>{&match_table<I>...};
  }(std::index_sequence_for<Tables...>{});

  static Status read(const Value& v, T& out, Context cx) {
    const Object* o = v.if_object();
    if (o == nullptr) return fail_with(json::invalid_type(v, schema.expecting));
    const Value* tag = nullptr;
    for (const Member& m : *o) {
      if (m.key != schema.tag_key) continue;
      if (tag != nullptr) return fail_with(json::duplicate_field(schema.tag_key));
      tag = &m.value;
    }
    if (tag == nullptr) return fail_with(json::missing_field(schema.tag_key));
    auto index = read_tag(*tag, schema_of<Tag>.names, false);
    if (!index) return fail_with(std::move(index).error());
    out.*schema.tag = static_cast<Tag>(*index);
    Skip taken{schema.tag_key, nullptr};
    return readers[table(out)](*o, &taken, out, cx);
  }

  static void write_entries(const T& t, Object& out) {
    out.push_back(std::string(schema.tag_key), Value(tag_name(t)));
    writers[table(t)](t, out);
  }
  static Value write(const T& t) {
    Object o;
    write_entries(t, o);
    return Value(std::move(o));
  }
  static bool matches(const T& t, const Value& v) {
    const Object* o = v.if_object();
    if (o == nullptr) return false;
    if (!o->sorted()) return write(t) == v;
    const Value* tag = o->find(schema.tag_key);
    const std::string* text = tag != nullptr ? tag->if_string() : nullptr;
    if (text == nullptr || *text != tag_name(t)) return false;
    std::size_t used = 1;
    return matchers[table(t)](t, *o, used) && used == o->size();
  }
};

// --- Values that travel as a record ---------------------------------------------------------------

template <typename T>
void append_text(const T& value, std::string& out);  // text.h

// A value written and read as a described record: `to_record` gives the record to write, and
// `from_record` the value a read record stands for. For values whose C++ form is not a record
// (an optional name, a session that is signed in or not).
template <typename V, typename R, R (*to_record)(const V&), V (*from_record)(R&&)>
struct AsRecordCodec {
  static Status read(const Value& v, V& out, Context cx) {
    R record{};
    NORVANE_CHECK(Codec<R>::read(v, record, cx));
    out = from_record(std::move(record));
    return {};
  }
  static Value write(const V& value) { return Codec<R>::write(to_record(value)); }
  static bool matches(const V& value, const Value& v) { return Codec<R>::matches(to_record(value), v); }
  static void append_text(const V& value, std::string& out) { codec::append_text(to_record(value), out); }
};

// --- Codec of a described type -------------------------------------------------------------------

template <typename T, typename Schema>
struct SchemaCodec;
template <typename T, typename... F>
struct SchemaCodec<T, RecordSchema<T, F...>> : RecordCodec<T, RecordSchema<T, F...>> {};
template <typename T, std::size_t N>
struct SchemaCodec<T, TaggedSchema<T, N>> : TaggedCodec<T, TaggedSchema<T, N>> {};
template <typename T>
struct SchemaCodec<T, UntaggedSchema<T>> : UntaggedCodec<T, UntaggedSchema<T>> {};
template <typename E, std::size_t N>
struct SchemaCodec<E, StringsSchema<E, N>> : StringsCodec<E, StringsSchema<E, N>> {};
template <typename T, typename Tag, typename... Tables>
struct SchemaCodec<T, SelectedSchema<T, Tag, Tables...>> : SelectedCodec<T, SelectedSchema<T, Tag, Tables...>> {};

template <typename T>
concept Described = requires { codec_schema(Type<T>{}); };

template <Described T>
struct Codec<T> : SchemaCodec<T, std::remove_cvref_t<decltype(codec_schema(Type<T>{}))>> {};

}  // namespace norvane::common::codec
