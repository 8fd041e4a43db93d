#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common-api/json_codec.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

// Records declared once as a table of their keys: the reader, the writer and the refusal of
// unknown, missing and repeated keys all come from the table.
//
//   template <> struct RecordTable<ChatRef> {
//     static constexpr std::string_view expectation = "struct ChatRef";
//     static constexpr auto fields = std::tuple{field<&ChatRef::source>("source"),
//                                               field<&ChatRef::chat_id>("chat_id")};
//   };
//
// The table lists the record's members in declaration order (the reader builds the record by
// aggregate initialization), which is also the order in which keys are written.
namespace norvane::common_api {

template <typename R>
struct RecordTable;

template <typename R, typename = void>
inline constexpr bool kIsRecord = false;
template <typename R>
inline constexpr bool kIsRecord<R, std::void_t<decltype(RecordTable<R>::fields)>> = true;

template <typename M>
struct MemberPointer;
template <typename R, typename T>
struct MemberPointer<T R::*> {
  using Record = R;
  using Type = T;
};

template <typename T>
inline constexpr bool kIsOptional = false;
template <typename T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

// One key of a record.
template <auto Member>
struct Field {
  using Record = typename MemberPointer<decltype(Member)>::Record;
  using Type = typename MemberPointer<decltype(Member)>::Type;

  std::string_view key;
  // A missing key reads as the type's default (nothing for optional values); otherwise it fails.
  bool default_when_missing = kIsOptional<Type>;
  // An absent optional value leaves its key out instead of writing null.
  bool omit_when_absent = false;

  constexpr Field or_default() const {
    Field f = *this;
    f.default_when_missing = true;
    return f;
  }
  constexpr Field omitted_when_absent() const {
    static_assert(kIsOptional<Type>, "only optional values can be absent");
    Field f = *this;
    f.omit_when_absent = true;
    return f;
  }

  void write(const Record& record, json::Object& object) const {
    const Type& value = record.*Member;
    if constexpr (kIsOptional<Type>) {
      if (!value && omit_when_absent) return;
    }
    object.push_back(std::string(key), JsonCodec<Type>::write(value));
  }
};

template <auto Member>
constexpr Field<Member> field(std::string_view key) {
  return Field<Member>{key};
}

namespace record_detail {

template <typename Table, std::size_t... I>
constexpr auto keys(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Table::fields).key...};
}

template <typename Tuple>
struct SlotsOf;
template <typename... F>
struct SlotsOf<std::tuple<F...>> {
  using type = std::tuple<std::optional<typename F::Type>...>;
};

// One slot per field, filled as keys are met.
template <typename R>
using Slots = typename SlotsOf<std::remove_cv_t<decltype(RecordTable<R>::fields)>>::type;

// Reads `value` into the slot of field I, refusing a second occurrence of the key.
template <typename R, std::size_t I, typename S>
Status read_slot(S& slots, const json::Value& value) {
  const auto& f = std::get<I>(RecordTable<R>::fields);
  auto& slot = std::get<I>(slots);
  if (slot) return Unexpected(json::duplicate_field(f.key));
  slot = NORVANE_TRY(JsonCodec<typename std::decay_t<decltype(f)>::Type>::read(value));
  return {};
}

template <typename R, typename S, std::size_t... I>
Status read_member(std::size_t index, S& slots, const json::Value& value, std::index_sequence<I...>) {
  Status status;
  ((index == I ? (status = read_slot<R, I>(slots, value), true) : false) || ...);
  return status;
}

template <typename R, std::size_t I, typename S>
Status check_present(const S& slots) {
  const auto& f = std::get<I>(RecordTable<R>::fields);
  if (!std::get<I>(slots) && !f.default_when_missing) return Unexpected(json::missing_field(f.key));
  return {};
}

// A slot's value, or the type's default for a key that may be missing (presence is checked first).
template <typename T>
T take(std::optional<T>& slot) {
  if constexpr (std::is_default_constructible_v<T>) {
    return slot ? std::move(*slot) : T{};
  } else {
    return std::move(*slot);
  }
}

template <typename R, typename S, std::size_t... I>
Result<R> build(S& slots, std::index_sequence<I...>) {
  Status status;
  ((status = check_present<R, I>(slots), status.ok()) && ...);
  if (!status.ok()) return Unexpected(std::move(status).error());
  return R{take(std::get<I>(slots))...};
}

}  // namespace record_detail

// Reads a record from an object. Keys are handled in the order of the object: an unknown key or
// a repeated one fails at once; missing keys are checked afterwards, in the table's order.
template <typename R>
Result<R> read_record(const json::Value& value) {
  using Table = RecordTable<R>;
  constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(Table::fields)>>;
  static constexpr auto keys = record_detail::keys<Table>(std::make_index_sequence<n>());
  const json::Object* object = value.if_object();
  if (object == nullptr) return Unexpected(json::invalid_type(value, Table::expectation));
  record_detail::Slots<R> slots;
  for (const json::Member& member : *object) {
    std::size_t index = 0;
    while (index < n && keys[index] != member.key) ++index;
    if (index == n) return Unexpected(json::unknown_field(member.key, keys));
    NORVANE_CHECK(record_detail::read_member<R>(index, slots, member.value, std::make_index_sequence<n>()));
  }
  return record_detail::build<R>(slots, std::make_index_sequence<n>());
}

// Writes a record as an object with its keys in the table's order.
template <typename R>
json::Value write_record(const R& record) {
  json::Object object;
  std::apply([&](const auto&... f) { (f.write(record, object), ...); }, RecordTable<R>::fields);
  return json::Value(std::move(object));
}

// Reads a record from JSON text; a repeated key anywhere is kept for the record reader to refuse.
template <typename R>
Result<R> read_record_text(std::string_view text) {
  json::Value value = NORVANE_TRY(json::read(text, json::kOwnRecord));
  return read_record<R>(value);
}

// Compact JSON text with keys in the table's order.
template <typename R>
std::string write_record_text(const R& record) {
  return json::to_string(write_record(record));
}

template <typename R>
struct JsonCodec<R, std::enable_if_t<kIsRecord<R>>> {
  static Result<R> read(const json::Value& value) { return read_record<R>(value); }
  static json::Value write(const R& record) { return write_record(record); }
};

}  // namespace norvane::common_api
