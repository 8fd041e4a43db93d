#pragma once

#include <string>

#include "common/codec/separate_codec.h"
#include "common/codex/token_usage.h"

namespace norvane::common::codex {

// The payload of "token_usage_record": the tokens one model response used, and the running
// totals of its turn and thread.
struct TokenUsageRecord {
  std::string thread_id;
  std::string turn_id;
  std::string session_id;
  std::string root_turn_id;
  std::string response_id;
  TokenUsage usage;
  TokenUsage turn_token_usage;
  TokenUsage thread_token_usage;

  friend bool operator==(const TokenUsageRecord&, const TokenUsageRecord&) = default;
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::TokenUsageRecord> : SeparateCodec<codex::TokenUsageRecord> {};
extern template struct SeparateCodec<codex::TokenUsageRecord>;

}  // namespace norvane::common::codec
