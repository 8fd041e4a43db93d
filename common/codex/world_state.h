#pragma once

#include "common/codec/separate_codec.h"
#include "common/json/value.h"

namespace norvane::common::codex {

// The payload of "world_state": a snapshot whose form the model does not go into.
struct WorldState {
  bool full = false;
  json::Value state;  // held unchanged; null is a value

  friend bool operator==(const WorldState&, const WorldState&) = default;
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::WorldState> : SeparateCodec<codex::WorldState> {};
extern template struct SeparateCodec<codex::WorldState>;

}  // namespace norvane::common::codec
