#pragma once

#include <optional>
#include <string>

#include "common/codec/separate_codec.h"

namespace norvane::common::claude {

// Where a user record (or a queued command) came from: "origin".
struct ClaudeCodeOrigin {
  std::string kind;  // any text
  std::optional<std::string> from;
  std::optional<std::string> sender_task_id;
  std::optional<std::string> name;
  std::optional<std::string> body;

  friend bool operator==(const ClaudeCodeOrigin&, const ClaudeCodeOrigin&) = default;
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeOrigin> : SeparateCodec<claude::ClaudeCodeOrigin> {};
extern template struct SeparateCodec<claude::ClaudeCodeOrigin>;
}  // namespace norvane::common::codec
