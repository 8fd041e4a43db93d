#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/codec/value_codecs.h"

// Records: a table of fields, each naming its key, the member that holds it, how it is read and
// how it is written. Reading, writing and the comparison with the line all come from the table.
namespace norvane::common::codec {

// What a field accepts when read and what it writes back. The names are the write rules of the
// record tables; the read rule follows from them.
enum class Presence : std::uint8_t {
  required,            // must be present; always written
  defaulted,           // absent keeps the member's default; always written
  omitted_when_none,   // std::optional: absent or null read as none; none writes no key
  null_when_none,      // std::optional: absent or null read as none; none writes null
  three_states,        // ThreeState: absent, null and a value held apart and written as read
  presence_marker,     // bool: absent clears it; null or {} sets it; set writes null
  omitted_when_empty,  // absent reads as empty; written only when not empty
};

// Picks the value codec of a field: the one given, or Codec of the value type.
struct Auto {};

template <typename Given, typename T>
using CodecFor = std::conditional_t<std::is_same_v<Given, Auto>, Codec<T>, Given>;

template <typename M>
struct Held {
  using type = M;
};
template <typename T>
struct Held<std::optional<T>> {
  using type = T;
};
template <typename T>
struct Held<ThreeState<T>> {
  using type = T;
};

template <Presence P, typename Owner, typename M, typename C>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  using codec_type = C;
  static constexpr Presence presence = P;

  std::string_view key;
  M Owner::*member;

  Status read(const Value& v, Owner& owner, Context cx) const {
    M& m = owner.*member;
    if constexpr (P == Presence::required || P == Presence::defaulted || P == Presence::omitted_when_empty) {
      return C::read(v, m, cx);
    } else if constexpr (P == Presence::omitted_when_none || P == Presence::null_when_none) {
      if (v.is_null()) {
        m.reset();
        return {};
      }
      return C::read(v, m.emplace(), cx);
    } else if constexpr (P == Presence::three_states) {
      if (v.is_null()) {
        m.set_null();
        return {};
      }
      return C::read(v, m.emplace(), cx);
    } else {
      static_assert(std::is_same_v<M, bool>, "a presence marker is held in a bool");
      const Object* o = v.if_object();
      if (!v.is_null() && (o == nullptr || !o->empty())) return fail_with(json::invalid_type(v, "unit"));
      m = true;
      return {};
    }
  }

  void write(const Owner& owner, Object& out) const {
    const M& m = owner.*member;
    if constexpr (P == Presence::required || P == Presence::defaulted) {
      out.push_back(std::string(key), C::write(m));
    } else if constexpr (P == Presence::omitted_when_empty) {
      if (!m.empty()) out.push_back(std::string(key), C::write(m));
    } else if constexpr (P == Presence::omitted_when_none) {
      if (m) out.push_back(std::string(key), C::write(*m));
    } else if constexpr (P == Presence::null_when_none) {
      out.push_back(std::string(key), m ? C::write(*m) : Value());
    } else if constexpr (P == Presence::three_states) {
      if (m.is_null()) out.push_back(std::string(key), Value());
      if (m.has_value()) out.push_back(std::string(key), C::write(m.value()));
    } else {
      if (m) out.push_back(std::string(key), Value());
    }
  }

  // Whether `o` holds exactly what `write` would write for this field; counts the keys it used.
  bool matches(const Owner& owner, const Object& o, std::size_t& used) const {
    const M& m = owner.*member;
    const Value* held = o.find(key);
    bool written;
    if constexpr (P == Presence::required || P == Presence::defaulted || P == Presence::null_when_none) {
      written = true;
    } else if constexpr (P == Presence::omitted_when_empty) {
      written = !m.empty();
    } else if constexpr (P == Presence::omitted_when_none) {
      written = m.has_value();
    } else if constexpr (P == Presence::three_states) {
      written = !m.is_absent();
    } else {
      written = m;
    }
    if (!written) return true;  // a key the writer leaves out is caught by the count of used keys
    if (held == nullptr) return false;
    ++used;
    if constexpr (P == Presence::required || P == Presence::defaulted || P == Presence::omitted_when_empty) {
      return C::matches(m, *held);
    } else if constexpr (P == Presence::omitted_when_none) {
      return C::matches(*m, *held);
    } else if constexpr (P == Presence::null_when_none) {
      return m ? C::matches(*m, *held) : held->is_null();
    } else if constexpr (P == Presence::three_states) {
      return m.is_null() ? held->is_null() : C::matches(m.value(), *held);
    } else {
      return held->is_null();
    }
  }
};

// Whether an array form may end before a field of this rule (the field then keeps its default).
constexpr bool left_out_at_end(Presence p) {
  return p != Presence::required && p != Presence::null_when_none;
}

// Field declarations, named by their write rule. An explicit value codec may be given first:
// `codec::required<MyCodec>("key", &Record::member)`.
template <typename C = Auto, typename O, typename M>
constexpr auto required(std::string_view key, M O::*member) {
  return Field<Presence::required, O, M, CodecFor<C, M>>{key, member};
}
template <typename C = Auto, typename O, typename M>
constexpr auto defaulted(std::string_view key, M O::*member) {
  return Field<Presence::defaulted, O, M, CodecFor<C, M>>{key, member};
}
template <typename C = Auto, typename O, typename T>
constexpr auto omitted_when_none(std::string_view key, std::optional<T> O::*member) {
  return Field<Presence::omitted_when_none, O, std::optional<T>, CodecFor<C, T>>{key, member};
}
template <typename C = Auto, typename O, typename T>
constexpr auto null_when_none(std::string_view key, std::optional<T> O::*member) {
  return Field<Presence::null_when_none, O, std::optional<T>, CodecFor<C, T>>{key, member};
}
template <typename C = Auto, typename O, typename T>
constexpr auto three_states(std::string_view key, ThreeState<T> O::*member) {
  return Field<Presence::three_states, O, ThreeState<T>, CodecFor<C, T>>{key, member};
}
template <typename O>
constexpr auto presence_marker(std::string_view key, bool O::*member) {
  return Field<Presence::presence_marker, O, bool, void>{key, member};
}
template <typename C = Auto, typename O, typename M>
constexpr auto omitted_when_empty(std::string_view key, M O::*member) {
  return Field<Presence::omitted_when_empty, O, M, CodecFor<C, M>>{key, member};
}

// Whether keys a record does not declare fail reading (closed) or are passed over (open; the
// record then fails the round trip, since the writer writes declared keys only).
enum class Keys : std::uint8_t { closed, open };
inline constexpr Keys closed = Keys::closed;
inline constexpr Keys open = Keys::open;

template <typename T, typename... F>
struct RecordSchema {
  // How errors name the record: "struct Name", or "struct variant Enum::Variant" for a variant.
  std::string_view expecting;
  Keys keys;
  std::tuple<F...> fields;
  // Whether a JSON array is read as the record's values in table order.
  bool array_form = true;
  // Whether an array form may end before its optional fields, which then read as absent.
  bool short_array_form = false;

  constexpr RecordSchema objects_only() const {
    RecordSchema copy = *this;
    copy.array_form = false;
    return copy;
  }
  // Formats whose optional keys default when missing also default them when an array form runs
  // out; a required field past the end still fails.
  constexpr RecordSchema optional_elements_may_be_missing() const {
    RecordSchema copy = *this;
    copy.short_array_form = true;
    return copy;
  }
};

template <typename T, typename... F>
constexpr RecordSchema<T, F...> record_of_fields(std::string_view expecting, Keys keys, F... fields) {
  static_assert((std::is_same_v<typename F::owner_type, T> && ...), "every field must be a member of the record");
  return RecordSchema<T, F...>{expecting, keys, std::tuple<F...>(fields...), true, false};
}

// A row of a table, or a fragment: a std::tuple of rows that several records share, spliced in
// where it stands.
template <typename F>
constexpr std::tuple<F> rows_of(const F& field) {
  return std::tuple<F>(field);
}
template <typename... F>
constexpr std::tuple<F...> rows_of(const std::tuple<F...>& fragment) {
  return fragment;
}

template <typename T, typename... Rows>
constexpr auto record(std::string_view expecting, Keys keys, Rows... rows) {
  return std::apply([&](auto... fields) { return record_of_fields<T>(expecting, keys, fields...); },
                    std::tuple_cat(rows_of(rows)...));
}

template <typename T>
inline constexpr auto schema_of = codec_schema(Type<T>{});
template <typename T>
using SchemaOfType = std::remove_cvref_t<decltype(codec_schema(Type<T>{}))>;

// The codec of one record table. `Source::schema` names the table: the type's own table, or one of
// several tables of a type whose tag selects its fields (enums.h).
template <typename Source, typename Schema>
struct RecordTable;

template <typename T>
struct OwnTable {
  static constexpr const auto& schema = schema_of<T>;
};

template <typename Source, typename T, typename... F>
struct RecordTable<Source, RecordSchema<T, F...>> {
  static constexpr const auto& schema = Source::schema;
  static constexpr std::size_t kCount = sizeof...(F);

  static constexpr std::array<std::string_view, kCount> keys =
      std::apply([](const auto&... f) { return std::array<std::string_view, kCount>{f.key...}; }, schema.fields);

  static constexpr std::array<bool, kCount> required_keys =
      std::apply([](const auto&... f) { return std::array<bool, kCount>{(f.presence == Presence::required)...}; },
                 schema.fields);

  struct KeyIndex {
    std::string_view key;
    std::size_t index;
  };
  // The keys in byte order, for a binary search per entry.
  static constexpr std::array<KeyIndex, kCount> sorted_keys = [] {
    std::array<KeyIndex, kCount> out{};
    for (std::size_t i = 0; i < kCount; ++i) out[i] = KeyIndex{keys[i], i};
    std::sort(out.begin(), out.end(), [](const KeyIndex& a, const KeyIndex& b) { return a.key < b.key; });
    return out;
  }();
  static_assert(
      [] {
        for (std::size_t i = 1; i < kCount; ++i) {
          if (sorted_keys[i - 1].key == sorted_keys[i].key) return false;
        }
        return true;
      }(),
      "a record declares a key twice");

  using ReadFn = Status (*)(const Value&, T&, Context);
  template <std::size_t I>
  static Status read_field(const Value& v, T& out, Context cx) {
    return std::get<I>(schema.fields).read(v, out, cx);
  }
  static constexpr std::array<ReadFn, kCount> readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<ReadFn, kCount>{&read_field<I>...};
  }(std::index_sequence_for<F...>{});

  static constexpr std::ptrdiff_t index_of(std::string_view key) {
    const auto* it = std::lower_bound(sorted_keys.begin(), sorted_keys.end(), key,
                                      [](const KeyIndex& k, std::string_view want) { return k.key < want; });
    if (it == sorted_keys.end() || it->key != key) return -1;
    return static_cast<std::ptrdiff_t>(it->index);
  }

  static Status read(const Value& v, T& out, Context cx) {
    if (const Object* o = v.if_object()) return read_entries(*o, nullptr, out, cx);
    if (const Array* a = v.if_array(); a != nullptr && schema.array_form) return read_elements(*a, out, cx);
    return fail_with(json::invalid_type(v, schema.expecting));
  }

  // Entries in the order the object holds them; the first fault wins, missing keys come last.
  static Status read_entries(const Object& o, const Skip* skip, T& out, Context cx) {
    std::array<bool, kCount> seen{};
    for (const Member& m : o) {
      if (skip != nullptr && skipped(skip, m.key)) continue;  // a tag an enclosing reader took
      std::ptrdiff_t i = index_of(m.key);
      if (i < 0) {
        if (schema.keys == Keys::closed) return fail_with(json::unknown_field(m.key, keys));
        continue;
      }
      if (seen[i]) return fail_with(json::duplicate_field(m.key));
      seen[i] = true;
      NORVANE_CHECK(readers[i](m.value, out, cx));
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      if (required_keys[i] && !seen[i]) return fail_with(json::missing_field(keys[i]));
    }
    return {};
  }

  // Fields an array form may leave out at its end, where the schema allows it: those with a
  // default when absent. A field written null when none has none, so its array must reach it.
  static constexpr std::array<bool, kCount> defaulted_keys =
      std::apply([](const auto&... f) { return std::array<bool, kCount>{left_out_at_end(f.presence)...}; },
                 schema.fields);

  // The array form: one element per field in table order, every field required unless the schema
  // lets fields with a default run past the end.
  static Status read_elements(std::span<const Value> elements, T& out, Context cx) {
    for (std::size_t i = 0; i < kCount; ++i) {
      if (i >= elements.size()) {
        if (schema.short_array_form && defaulted_keys[i]) continue;
        return fail_with(json::invalid_length(elements.size(),
                                              std::string(schema.expecting) + " with " + element_count(kCount)));
      }
      NORVANE_CHECK(readers[i](elements[i], out, cx));
    }
    if (elements.size() > kCount) return fail_with(too_many_elements(elements.size(), kCount, cx));
    return {};
  }

  // Writes the keys in table order, so that objects of the program's own records keep that order.
  static void write_entries(const T& t, Object& out) {
    std::apply([&](const auto&... f) { (f.write(t, out), ...); }, schema.fields);
  }
  static Value write(const T& t) {
    Object o;
    o.reserve(kCount);
    write_entries(t, o);
    return Value(std::move(o));
  }

  static bool matches_entries(const T& t, const Object& o, std::size_t& used) {
    return std::apply([&](const auto&... f) { return (f.matches(t, o, used) && ...); }, schema.fields);
  }
  static bool matches(const T& t, const Value& v) {
    const Object* o = v.if_object();
    if (o == nullptr) return false;
    if (!o->sorted()) return write(t) == v;
    std::size_t used = 0;
    return matches_entries(t, *o, used) && used == o->size();
  }
};

template <typename T, typename Schema>
struct RecordCodec;

template <typename T, typename... F>
struct RecordCodec<T, RecordSchema<T, F...>> : RecordTable<OwnTable<T>, RecordSchema<T, F...>> {};

}  // namespace norvane::common::codec
