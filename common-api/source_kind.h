#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "common-api/json_codec.h"
#include "common/result.h"

namespace norvane::common_api {

// The agent that wrote a chat file.
enum class SourceKind { claude_code, codex };

// "claude-code" or "codex".
std::string_view to_string(SourceKind source);

// Exactly "claude-code" or "codex"; otherwise "unsupported source kind: <text>".
Result<SourceKind> parse_source_kind(std::string_view text);

template <>
struct EnumNames<SourceKind> {
  static constexpr std::array names{std::pair{SourceKind::claude_code, std::string_view("claude-code")},
                                    std::pair{SourceKind::codex, std::string_view("codex")}};
};

}  // namespace norvane::common_api
