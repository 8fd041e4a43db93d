#pragma once

#include <cstdint>

#include "common/codec/codec.h"

namespace norvane::common::codex {

// The token counters of one usage report.
struct TokenUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t cached_input_tokens = 0;
  // Codex writes this counter in three ways (left out, null, a number), each kept as it came.
  codec::ThreeState<std::uint64_t> cache_write_input_tokens;
  std::uint64_t output_tokens = 0;
  std::uint64_t reasoning_output_tokens = 0;
  std::uint64_t total_tokens = 0;

  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

constexpr auto codec_schema(codec::Type<TokenUsage>) {
  using R = TokenUsage;
  return codec::record<R>("struct TokenUsage", codec::closed,
                          codec::required("input_tokens", &R::input_tokens),
                          codec::required("cached_input_tokens", &R::cached_input_tokens),
                          codec::three_states("cache_write_input_tokens", &R::cache_write_input_tokens),
                          codec::required("output_tokens", &R::output_tokens),
                          codec::required("reasoning_output_tokens", &R::reasoning_output_tokens),
                          codec::required("total_tokens", &R::total_tokens));
}

}  // namespace norvane::common::codex
