/*
 * Defines how Compacted is read and written, and instantiates its codec in this file.
 */
#include "common/codex/compacted.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

constexpr auto codec_schema(codec::Type<Compacted>) {
  using R = Compacted;
  return codec::record<R>("struct Compacted", codec::closed,
                          codec::required("message", &R::message),
                          codec::required("replacement_history", &R::replacement_history),
                          codec::omitted_when_none("window_number", &R::window_number),
                          codec::omitted_when_none("first_window_id", &R::first_window_id),
                          codec::omitted_when_none("previous_window_id", &R::previous_window_id),
                          codec::omitted_when_none("window_id", &R::window_id),
                          codec::three_states("compaction_response_id", &R::compaction_response_id),
                          codec::three_states("latest_token_usage_record", &R::latest_token_usage_record),
                          codec::omitted_when_none("guardian_history", &R::guardian_history));
}

}  // namespace norvane::common::codex

// Paired with the extern template in the header, so the codec for Compacted is compiled here once
// instead of in every file that includes it.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::Compacted>;
