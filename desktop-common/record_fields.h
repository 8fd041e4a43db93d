#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/read_error.h"
#include "common/json/value.h"
#include "common/result.h"

// Reading helpers shared by the interface records. They take an object read in document order
// (so repeated keys are still visible) and pick out the named keys, refusing a named key given
// twice and skipping every other key.
namespace norvane::desktop::record {

using common::json::Value;

class Fields {
 public:
  // `expectation` names the record in a type error, e.g. "struct PageState".
  static Result<Fields> of(const Value& value, std::span<const std::string_view> names,
                           std::string_view expectation);

  // The value of the i-th name, nullptr when the key is missing.
  const Value* get(std::size_t i) const { return values_[i]; }
  // The value of the i-th name; a missing key fails naming it.
  Result<const Value*> required(std::size_t i) const;
  // The value of the i-th name, nullptr when missing or null.
  const Value* optional(std::size_t i) const {
    const Value* v = values_[i];
    return v && !v->is_null() ? v : nullptr;
  }

 private:
  std::span<const std::string_view> names_;
  std::vector<const Value*> values_;
};

// The tag of an internally tagged record: the one `tag` key wherever it stands among the keys,
// which must be a string equal to one of `variants`; gives the variant's index.
Result<std::size_t> read_tag(const Value& value, std::string_view tag, std::span<const std::string_view> variants,
                             std::string_view expectation);

// A unit enumeration written as one of `members`; gives the member's index.
Result<std::size_t> read_enum(const Value& value, std::span<const std::string_view> members);

Result<std::string> read_text(const Value& value);
// Missing or null reads as absent.
Result<std::optional<std::string>> read_optional_text(const Value* value);

// A list read element by element with `read_one`.
template <typename T, typename ReadOne>
Result<std::vector<T>> read_list(const Value& value, ReadOne&& read_one) {
  const common::json::Array* array = value.if_array();
  if (!array) return Unexpected(common::json::invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(array->size());
  for (const Value& element : *array) out.push_back(NORVANE_TRY(read_one(element)));
  return out;
}

}  // namespace norvane::desktop::record
