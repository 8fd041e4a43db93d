#pragma once

#include <string_view>

#include "common/codec/enums.h"
#include "common/parse_error.h"
#include "common/result.h"

namespace norvane::common_api {

// The agent that wrote a chat file.
enum class SourceKind { claude_code, codex };

constexpr auto codec_schema(common::codec::Type<SourceKind>) {
  return common::codec::strings<SourceKind>({"claude-code", "codex"});
}

// "claude-code" or "codex".
std::string_view to_string(SourceKind source);

// Exactly "claude-code" or "codex"; any other text is an unsupported source.
Result<SourceKind, common::ParseError> parse_source_kind(std::string_view text);

}  // namespace norvane::common_api
