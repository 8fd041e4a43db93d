#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/json/read_error.h"
#include "common/json/value.h"
#include "common/result.h"

namespace norvane::search {

// The members of a record read from another program's answer: each named key's value (nullptr
// when absent), keys that are not fields ignored, a repeated field refused. The value must be an
// object, else the error expects "struct {type_name}". Objects must have been read in document
// order for repeats to be seen.
template <std::size_t N>
Result<std::array<const common::json::Value*, N>> record_fields(const common::json::Value& value,
                                                                std::string_view type_name,
                                                                const std::array<std::string_view, N>& names) {
  const common::json::Object* object = value.if_object();
  if (object == nullptr) {
    return Unexpected(common::json::invalid_type(value, "struct " + std::string(type_name)));
  }
  std::array<const common::json::Value*, N> found{};
  for (const auto& member : *object) {
    for (std::size_t i = 0; i < N; ++i) {
      if (member.key != names[i]) continue;
      if (found[i] != nullptr) return Unexpected(common::json::duplicate_field(names[i]));
      found[i] = &member.value;
    }
  }
  return found;
}

}  // namespace norvane::search
