#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/json/read_error.h"
#include "common/json/value.h"
#include "common/result.h"

// The value codecs: how one JSON value is read into a C++ value, written back, and compared with
// the value it came from. Records and enumerations (record.h, enums.h) are built from these.
namespace norvane::common::codec {

using json::Array;
using json::Member;
using json::Object;
using json::Value;

// Names a type in the schema lookup `codec_schema(Type<T>{})`, which is found by argument-dependent
// lookup in the namespace of T.
template <typename T>
struct Type {};

// The one difference between reading a value straight from the line and reading one that a tagged
// or untagged reader has set aside: the wording of "too many elements" in an array form.
struct Context {
  bool buffered = false;
};

// `Codec<T>` reads and writes T. Every codec has:
//   static Status read(const Value&, T& out, Context);  // `out` freshly constructed
//   static Value write(const T&);
//   static bool matches(const T&, const Value&);   // same result as write(t) == value, without
//                                                  // building the written value
template <typename T>
struct Codec;

// A codec that reads its value from an object's entries (records and internally tagged
// enumerations) also offers the entry-level operations, so a tag can be taken out of an object
// without copying the rest of it. `Skip` lists the keys that enclosing readers have taken.
struct Skip {
  std::string_view key;
  const Skip* next = nullptr;
};

inline bool skipped(const Skip* skip, std::string_view key) {
  for (; skip != nullptr; skip = skip->next) {
    if (skip->key == key) return true;
  }
  return false;
}

template <typename C, typename T>
concept EntryCodec = requires(const Object& o, const Skip* s, T& t, const T& ct, Object& out, std::size_t& used,
                              std::span<const Value> elements, Context cx) {
  { C::read_entries(o, s, t, cx) } -> std::same_as<Status>;
  { C::read_elements(elements, t, cx) } -> std::same_as<Status>;
  { C::write_entries(ct, out) };
  { C::matches_entries(ct, o, used) } -> std::same_as<bool>;
};

// "1 element", "2 elements": how length errors count the elements a type expects.
inline std::string element_count(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element" : " elements");
}

// The error of an array form holding more values than the record has fields.
inline Error too_many_elements(std::size_t length, std::size_t count, Context cx) {
  if (cx.buffered) return json::invalid_length(length, element_count(count) + " in sequence");
  return json::invalid_length(length, "fewer elements in array");
}

inline Status fail_with(Error error) { return Unexpected(std::move(error)); }

template <>
struct Codec<bool> {
  static Status read(const Value& v, bool& out, Context) {
    if (!v.is_bool()) return fail_with(json::invalid_type(v, "a boolean"));
    out = v.as_bool();
    return {};
  }
  static Value write(bool b) { return Value(b); }
  static bool matches(bool b, const Value& v) { return v.is_bool() && v.as_bool() == b; }
};

template <typename Int>
struct UnsignedCodec {
  static Status read(const Value& v, Int& out, Context);
  static Value write(Int i) { return Value(static_cast<std::uint64_t>(i)); }
  static bool matches(Int i, const Value& v) {
    return v.kind() == json::Kind::unsigned_integer && v.as_unsigned() == static_cast<std::uint64_t>(i);
  }
};

template <typename Int>
struct SignedCodec {
  static Status read(const Value& v, Int& out, Context);
  static Value write(Int i) { return Value(static_cast<std::int64_t>(i)); }
  static bool matches(Int i, const Value& v) {
    if (i >= 0) return v.kind() == json::Kind::unsigned_integer && v.as_unsigned() == static_cast<std::uint64_t>(i);
    return v.kind() == json::Kind::negative_integer && v.as_negative() == static_cast<std::int64_t>(i);
  }
};

template <>
struct Codec<std::uint8_t> : UnsignedCodec<std::uint8_t> {};
template <>
struct Codec<std::uint16_t> : UnsignedCodec<std::uint16_t> {};
template <>
struct Codec<std::uint32_t> : UnsignedCodec<std::uint32_t> {};
template <>
struct Codec<std::uint64_t> : UnsignedCodec<std::uint64_t> {};
template <>
struct Codec<std::int32_t> : SignedCodec<std::int32_t> {};
template <>
struct Codec<std::int64_t> : SignedCodec<std::int64_t> {};

// f64 reads any number and writes a floating point number, so an integer in the line does not
// survive the round trip.
template <>
struct Codec<double> {
  static Status read(const Value& v, double& out, Context);
  static Value write(double d) { return Value(d); }
  static bool matches(double d, const Value& v) { return v.kind() == json::Kind::floating && v.as_double() == d; }
};

// f32 reads any number as f64 does, taking the nearest finite float beyond the float range, and
// writes the shortest decimal that reads back to the same float (0.1f writes 0.1, not the double
// nearest to it). A value that is not finite writes null, as the JSON writer does.
template <>
struct Codec<float> {
  static Status read(const Value& v, float& out, Context);
  static Value write(float f) { return std::isfinite(f) ? Value(widened(f)) : Value(); }
  static bool matches(float f, const Value& v) {
    if (!std::isfinite(f)) return v.is_null();
    return v.kind() == json::Kind::floating && v.as_double() == widened(f);
  }
  // The double whose shortest decimal form is the float's.
  static double widened(float f) {
    char buffer[32];
    auto written = std::to_chars(buffer, buffer + sizeof buffer, f);
    double out = f;
    std::from_chars(buffer, written.ptr, out);
    return out;
  }
};

template <>
struct Codec<std::string> {
  static Status read(const Value& v, std::string& out, Context) {
    const std::string* s = v.if_string();
    if (s == nullptr) return fail_with(json::invalid_type(v, "a string"));
    out = *s;
    return {};
  }
  static Value write(const std::string& s) { return Value(s); }
  static bool matches(const std::string& s, const Value& v) {
    const std::string* held = v.if_string();
    return held != nullptr && *held == s;
  }
};

// Any JSON value, null included, kept unchanged.
template <>
struct Codec<Value> {
  static Status read(const Value& v, Value& out, Context) {
    out = v;
    return {};
  }
  static Value write(const Value& v) { return v; }
  static bool matches(const Value& held, const Value& v) { return held == v; }
};

// A JSON object with any keys, kept unchanged.
template <>
struct Codec<Object> {
  static Status read(const Value& v, Object& out, Context) {
    const Object* o = v.if_object();
    if (o == nullptr) return fail_with(json::invalid_type(v, "a map"));
    out = *o;
    return {};
  }
  static Value write(const Object& o) { return Value(o); }
  static bool matches(const Object& held, const Value& v) {
    const Object* o = v.if_object();
    return o != nullptr && *o == held;
  }
};

// Any JSON number, kept in the number kind the line holds it in.
struct Number {
  Value value{std::uint64_t{0}};
  friend bool operator==(const Number&, const Number&) = default;
};

template <>
struct Codec<Number> {
  static Status read(const Value& v, Number& out, Context) {
    if (!v.is_number()) return fail_with(json::invalid_type(v, "a JSON number"));
    out.value = v;
    return {};
  }
  static Value write(const Number& n) { return n.value; }
  static bool matches(const Number& n, const Value& v) { return n.value == v; }
};

// A JSON array that must have no elements.
struct EmptyArray {
  friend bool operator==(const EmptyArray&, const EmptyArray&) = default;
};

template <>
struct Codec<EmptyArray> {
  static Status read(const Value& v, EmptyArray&, Context cx) {
    const Array* a = v.if_array();
    if (a == nullptr) return fail_with(json::invalid_type(v, "an empty array"));
    if (!a->empty()) return fail_with(too_many_elements(a->size(), 0, cx));
    return {};
  }
  static Value write(const EmptyArray&) { return Value(Array{}); }
  static bool matches(const EmptyArray&, const Value& v) { return v.is_array() && v.as_array().empty(); }
};

template <typename T>
struct Codec<std::vector<T>> {
  static Status read(const Value& v, std::vector<T>& out, Context cx) {
    const Array* a = v.if_array();
    if (a == nullptr) return fail_with(json::invalid_type(v, "a sequence"));
    out.clear();
    out.reserve(a->size());
    for (const Value& element : *a) {
      NORVANE_CHECK(Codec<T>::read(element, out.emplace_back(), cx));
    }
    return {};
  }
  static Value write(const std::vector<T>& items) {
    Array a;
    a.reserve(items.size());
    for (const T& item : items) a.push_back(Codec<T>::write(item));
    return Value(std::move(a));
  }
  static bool matches(const std::vector<T>& items, const Value& v) {
    const Array* a = v.if_array();
    if (a == nullptr || a->size() != items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!Codec<T>::matches(items[i], (*a)[i])) return false;
    }
    return true;
  }
};

// A map of string keys; std::map's order is the byte order in which sorted objects hold their keys.
template <typename T, typename Less>
struct Codec<std::map<std::string, T, Less>> {
  using Map = std::map<std::string, T, Less>;
  static Status read(const Value& v, Map& out, Context cx) {
    const Object* o = v.if_object();
    if (o == nullptr) return fail_with(json::invalid_type(v, "a map"));
    out.clear();
    for (const Member& m : *o) {
      T item{};
      NORVANE_CHECK(Codec<T>::read(m.value, item, cx));
      out.insert_or_assign(m.key, std::move(item));
    }
    return {};
  }
  static Value write(const Map& items) {
    Object o;
    o.reserve(items.size());
    for (const auto& [key, item] : items) o.push_back(key, Codec<T>::write(item));
    return Value(std::move(o));
  }
  static bool matches(const Map& items, const Value& v) {
    const Object* o = v.if_object();
    if (o == nullptr || o->size() != items.size()) return false;
    for (const auto& [key, item] : items) {
      const Value* held = o->find(key);
      if (held == nullptr || !Codec<T>::matches(item, *held)) return false;
    }
    return true;
  }
};

// A value held by owned pointer (large variants of an enumeration); reads and writes as T.
template <typename T>
struct Codec<std::unique_ptr<T>> {
  using Ptr = std::unique_ptr<T>;
  static Status read(const Value& v, Ptr& out, Context cx) {
    out = std::make_unique<T>();
    return Codec<T>::read(v, *out, cx);
  }
  static Value write(const Ptr& p) { return Codec<T>::write(*p); }
  static bool matches(const Ptr& p, const Value& v) { return Codec<T>::matches(*p, v); }

  static Status read_entries(const Object& o, const Skip* skip, Ptr& out, Context cx)
    requires EntryCodec<Codec<T>, T>
  {
    out = std::make_unique<T>();
    return Codec<T>::read_entries(o, skip, *out, cx);
  }
  static Status read_elements(std::span<const Value> elements, Ptr& out, Context cx)
    requires EntryCodec<Codec<T>, T>
  {
    out = std::make_unique<T>();
    return Codec<T>::read_elements(elements, *out, cx);
  }
  static void write_entries(const Ptr& p, Object& out)
    requires EntryCodec<Codec<T>, T>
  {
    Codec<T>::write_entries(*p, out);
  }
  static bool matches_entries(const Ptr& p, const Object& o, std::size_t& used)
    requires EntryCodec<Codec<T>, T>
  {
    return Codec<T>::matches_entries(*p, o, used);
  }
};

// A field whose absent key, null and value are three different states.
template <typename T>
class ThreeState {
 public:
  enum class State : std::uint8_t { absent, null, value };

  ThreeState() = default;
  static ThreeState null() {
    ThreeState s;
    s.state_ = State::null;
    return s;
  }
  static ThreeState of(T value) {
    ThreeState s;
    s.state_ = State::value;
    s.value_.emplace(std::move(value));
    return s;
  }

  State state() const { return state_; }
  bool is_absent() const { return state_ == State::absent; }
  bool is_null() const { return state_ == State::null; }
  bool has_value() const { return state_ == State::value; }
  const T& value() const { return *value_; }
  T& value() { return *value_; }

  void set_null() {
    state_ = State::null;
    value_.reset();
  }
  T& emplace() {
    state_ = State::value;
    return value_.emplace();
  }

  friend bool operator==(const ThreeState&, const ThreeState&) = default;

 private:
  State state_ = State::absent;
  std::optional<T> value_;
};

template <typename Int>
Status UnsignedCodec<Int>::read(const Value& v, Int& out, Context) {
  Result<Int> r = [&] {
    if constexpr (std::is_same_v<Int, std::uint8_t>) return json::read_u8(v);
    else if constexpr (std::is_same_v<Int, std::uint16_t>) return json::read_u16(v);
    else if constexpr (std::is_same_v<Int, std::uint32_t>) return json::read_u32(v);
    else return json::read_u64(v);
  }();
  if (!r) return fail_with(std::move(r).error());
  out = *r;
  return {};
}

template <typename Int>
Status SignedCodec<Int>::read(const Value& v, Int& out, Context) {
  Result<Int> r = [&] {
    if constexpr (std::is_same_v<Int, std::int32_t>) return json::read_i32(v);
    else return json::read_i64(v);
  }();
  if (!r) return fail_with(std::move(r).error());
  out = *r;
  return {};
}

inline Status Codec<float>::read(const Value& v, float& out, Context) {
  Result<double> r = json::read_f64(v);
  if (!r) return fail_with(std::move(r).error());
  constexpr double kMax = std::numeric_limits<float>::max();
  out = static_cast<float>(*r > kMax ? kMax : *r < -kMax ? -kMax : *r);
  return {};
}

inline Status Codec<double>::read(const Value& v, double& out, Context) {
  Result<double> r = json::read_f64(v);
  if (!r) return fail_with(std::move(r).error());
  out = *r;
  return {};
}

}  // namespace norvane::common::codec
