/*
 * Defines the world state codec table, both of its keys required, and compiles the codec here.
 */
#include "common/codex/world_state.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

constexpr auto codec_schema(codec::Type<WorldState>) {
  using R = WorldState;
  return codec::record<R>("struct WorldState", codec::closed,
                          codec::required("full", &R::full),
                          codec::required("state", &R::state));
}

}  // namespace norvane::common::codex

// Satisfies the header's extern template declaration.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::WorldState>;
