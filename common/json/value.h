#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace norvane::common::json {

enum class Kind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // 0 ..= 2^64-1
  negative_integer,  // -2^63 ..= -1
  floating,          // a finite double
  string,
  array,
  object,
};

class Value;
struct Member;

using Array = std::vector<Value>;

// The entries of a JSON object. Entries are either held in ascending byte order of their keys,
// each key once (as agent lines are read, and as `sort()` leaves them), or in the order they were
// added, possibly repeated (as the program's own records are read, so that a record reader can
// report a repeated key). Lookups and equality work in both states.
class Object {
 public:
  using iterator = std::vector<Member>::iterator;
  using const_iterator = std::vector<Member>::const_iterator;

  Object() = default;

  std::size_t size() const;
  bool empty() const;
  const_iterator begin() const;
  const_iterator end() const;
  iterator begin();
  iterator end();
  const Member& operator[](std::size_t i) const;

  // True while the entries are in ascending key order without repeats.
  bool sorted() const { return sorted_; }

  // The value of `key` (its last occurrence when repeated), or nullptr.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);

  // Appends an entry; writers use it to build objects in their declared key order.
  void push_back(std::string key, Value value);
  // Sets `key`, replacing an existing entry and keeping the object's state.
  void set(std::string key, Value value);
  // Removes `key`; returns whether it was there.
  bool erase(std::string_view key);
  // Puts the entries in ascending key order; of repeated keys the last one stays.
  void sort();
  void reserve(std::size_t n);

  // Built from entries that are already in ascending order without repeats (the reader does this).
  static Object from_sorted(std::vector<Member> members);
  // Built from entries in the given order, repeats kept.
  static Object from_ordered(std::vector<Member> members);

  friend bool operator==(const Object& a, const Object& b);

 private:
  std::vector<Member> members_;
  bool sorted_ = true;
};

// A JSON value with three number kinds that never compare equal to each other: 5 is not 5.0.
class Value {
 public:
  Value() noexcept;
  Value(std::nullptr_t) noexcept;
  Value(bool b) noexcept;
  Value(const char* s);
  Value(std::string s) noexcept;
  Value(std::string_view s);
  Value(Array a) noexcept;
  Value(Object o) noexcept;
  // Integers take their kind from their sign; doubles are always floating point.
  Value(std::uint64_t u) noexcept;
  Value(std::int64_t i) noexcept;
  Value(unsigned u) noexcept;
  Value(int i) noexcept;
  Value(double d) noexcept;

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }
  bool is_integer() const { return kind() == Kind::unsigned_integer || kind() == Kind::negative_integer; }
  bool is_number() const { return is_integer() || kind() == Kind::floating; }

  // Accessors of the held kind; asking for another kind is a bug (std::bad_variant_access).
  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  Object& as_object() { return std::get<Object>(data_); }

  // Nullptr unless the value is of that kind.
  const std::string* if_string() const { return std::get_if<std::string>(&data_); }
  const Array* if_array() const { return std::get_if<Array>(&data_); }
  const Object* if_object() const { return std::get_if<Object>(&data_); }
  Object* if_object() { return std::get_if<Object>(&data_); }

  // Member lookup on an object; nullptr when not an object or the key is absent.
  const Value* find(std::string_view key) const {
    const Object* o = if_object();
    return o ? o->find(key) : nullptr;
  }

  friend bool operator==(const Value& a, const Value& b);

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct Member {
  std::string key;
  Value value;

  friend bool operator==(const Member& a, const Member& b) = default;
};

// Members of Object and Value that need Member complete.
inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline Object::const_iterator Object::begin() const { return members_.begin(); }
inline Object::const_iterator Object::end() const { return members_.end(); }
inline Object::iterator Object::begin() { return members_.begin(); }
inline Object::iterator Object::end() { return members_.end(); }
inline const Member& Object::operator[](std::size_t i) const { return members_[i]; }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
// Constructors come after Member: building the variant needs every alternative complete.
inline Value::Value() noexcept = default;
inline Value::Value(std::nullptr_t) noexcept {}
inline Value::Value(bool b) noexcept : data_(b) {}
inline Value::Value(const char* s) : data_(std::string(s)) {}
inline Value::Value(std::string s) noexcept : data_(std::move(s)) {}
inline Value::Value(std::string_view s) : data_(std::string(s)) {}
inline Value::Value(Array a) noexcept : data_(std::move(a)) {}
inline Value::Value(Object o) noexcept : data_(std::move(o)) {}
inline Value::Value(std::uint64_t u) noexcept : data_(u) {}
inline Value::Value(unsigned u) noexcept : data_(std::uint64_t{u}) {}
inline Value::Value(std::int64_t i) noexcept {
  if (i >= 0) {
    data_ = static_cast<std::uint64_t>(i);
  } else {
    data_ = i;
  }
}
inline Value::Value(int i) noexcept : Value(std::int64_t{i}) {}
inline Value::Value(double d) noexcept : data_(d) {}

const char* kind_name(Kind kind);

}  // namespace norvane::common::json
