#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codec/value_codecs.h"

// The token usage of a model message; kept only so that assistant lines survive unchanged.
namespace norvane::common::claude {

// Cache-creation tokens by lifetime.
struct ClaudeCodeCacheCreation {
  std::uint64_t ephemeral_1h_input_tokens = 0;
  std::uint64_t ephemeral_5m_input_tokens = 0;
};

struct ClaudeCodeServerToolUse {
  std::uint64_t web_search_requests = 0;
  std::uint64_t web_fetch_requests = 0;
};

struct ClaudeCodeOutputTokenDetails {
  std::uint64_t thinking_tokens = 0;
};

// The kinds of ClaudeCodeUsageIteration, named as its members (ClaudeCodeUsageIteration::Message).
struct ClaudeCodeUsageIterationKinds {
  // Keys in an order of their own, not that of ClaudeCodeUsage.
  struct Message {
    std::uint64_t input_tokens = 0;
    std::uint64_t output_tokens = 0;
    std::uint64_t cache_read_input_tokens = 0;
    std::uint64_t cache_creation_input_tokens = 0;
    ClaudeCodeCacheCreation cache_creation;
  };
};

// The usage of one iteration, tagged by "type" with the single kind "message".
struct ClaudeCodeUsageIteration : ClaudeCodeUsageIterationKinds, std::variant<ClaudeCodeUsageIterationKinds::Message> {
  using variant::variant;
};

// The value of "usage". Its optional keys keep null apart from absence.
struct ClaudeCodeUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t cache_creation_input_tokens = 0;
  std::uint64_t cache_read_input_tokens = 0;
  std::uint64_t output_tokens = 0;
  codec::ThreeState<ClaudeCodeServerToolUse> server_tool_use;
  codec::ThreeState<std::string> service_tier;
  ClaudeCodeCacheCreation cache_creation;
  codec::ThreeState<std::string> inference_geo;
  codec::ThreeState<std::vector<ClaudeCodeUsageIteration>> iterations;
  codec::ThreeState<std::string> speed;
  codec::ThreeState<ClaudeCodeOutputTokenDetails> output_tokens_details;
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeUsage> : SeparateCodec<claude::ClaudeCodeUsage> {};
extern template struct SeparateCodec<claude::ClaudeCodeUsage>;
}  // namespace norvane::common::codec
