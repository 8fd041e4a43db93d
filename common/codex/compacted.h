#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codex/response_item.h"
#include "common/codex/token_usage_record.h"
#include "common/json/value.h"

namespace norvane::common::codex {

// The payload of "compacted": the conversation's history was compacted into a message and the
// response items that replace the old history.
struct Compacted {
  std::string message;
  std::vector<ResponseItem> replacement_history;  // in order; written also when empty
  std::optional<std::uint64_t> window_number;
  std::optional<std::string> first_window_id;
  std::optional<std::string> previous_window_id;
  std::optional<std::string> window_id;
  // Absent and null are told apart and written back as they came.
  codec::ThreeState<std::string> compaction_response_id;
  codec::ThreeState<TokenUsageRecord> latest_token_usage_record;
  std::optional<std::vector<json::Value>> guardian_history;  // entries held unchanged

  friend bool operator==(const Compacted&, const Compacted&) = default;
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::Compacted> : SeparateCodec<codex::Compacted> {};
extern template struct SeparateCodec<codex::Compacted>;

}  // namespace norvane::common::codec
