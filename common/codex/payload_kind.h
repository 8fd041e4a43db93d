#pragma once

#include <string_view>

#include "common/codec/codec.h"

namespace norvane::common::codex::payload {

// The table of one kind of a Codex payload family (response items, event messages, thread
// items): open, so a key the model does not know fails only the round trip, and an array form
// may end before the fields that have a default.
template <typename R, typename... F>
constexpr auto kind(std::string_view expecting, F... fields) {
  return codec::record<R>(expecting, codec::open, fields...).optional_elements_may_be_missing();
}

}  // namespace norvane::common::codex::payload
