/*
 * Defines the codec table of the token usage record and compiles its codec here, once, for the
 * header's extern template declaration.
 */
#include "common/codex/token_usage_record.h"

#include "common/codec/separate_codec_definition.h"

namespace norvane::common::codex {

constexpr auto codec_schema(codec::Type<TokenUsageRecord>) {
  using R = TokenUsageRecord;
  // Closed table; every key is required and written in this order, with the three usage counters
  // last.
  return codec::record<R>("struct TokenUsageRecord", codec::closed,
                          codec::required("thread_id", &R::thread_id),
                          codec::required("turn_id", &R::turn_id),
                          codec::required("session_id", &R::session_id),
                          codec::required("root_turn_id", &R::root_turn_id),
                          codec::required("response_id", &R::response_id),
                          codec::required("usage", &R::usage),
                          codec::required("turn_token_usage", &R::turn_token_usage),
                          codec::required("thread_token_usage", &R::thread_token_usage));
}

}  // namespace norvane::common::codex

// Must follow the table so the schema is visible; other files rely on this instantiation instead
// of making their own.
template struct norvane::common::codec::SeparateCodec<norvane::common::codex::TokenUsageRecord>;
