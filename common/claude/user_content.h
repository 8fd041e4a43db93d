#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"

// The content of a user message: a text or a list of blocks (text, tool result, image); a tool
// result's own content is again a text or a list of blocks (text, tool reference, image).
namespace norvane::common::claude {

// The "source" of an image block; none of its texts is checked or decoded.
struct ClaudeCodeImageSource {
  std::string type;
  std::string media_type;
  std::string data;
};

// The kinds of ClaudeCodeToolResultBlock, named as its members (ClaudeCodeToolResultBlock::Text).
struct ClaudeCodeToolResultBlockKinds {
  struct Text {
    std::string text;
  };
  struct ToolReference {
    std::string tool_name;
  };
  struct Image {
    ClaudeCodeImageSource source;
  };
};

// One block of a tool result's content, tagged by "type": "text", "tool_reference", "image".
struct ClaudeCodeToolResultBlock
    : ClaudeCodeToolResultBlockKinds,
      std::variant<ClaudeCodeToolResultBlockKinds::Text, ClaudeCodeToolResultBlockKinds::ToolReference,
                   ClaudeCodeToolResultBlockKinds::Image> {
  using variant::variant;
};

// A tool result's content: its text, or its blocks in order.
struct ClaudeCodeToolResultContent : std::variant<std::string, std::vector<ClaudeCodeToolResultBlock>> {
  using variant::variant;
};

// The kinds of ClaudeCodeUserBlock, named as its members (ClaudeCodeUserBlock::ToolResult).
struct ClaudeCodeUserBlockKinds {
  struct Text {
    std::string text;
  };
  struct ToolResult {
    std::string tool_use_id;
    std::optional<ClaudeCodeToolResultContent> content;
    std::optional<bool> is_error;
  };
  struct Image {
    ClaudeCodeImageSource source;
  };
};

// One block of user content, tagged by "type": "text", "tool_result", "image".
struct ClaudeCodeUserBlock
    : ClaudeCodeUserBlockKinds,
      std::variant<ClaudeCodeUserBlockKinds::Text, ClaudeCodeUserBlockKinds::ToolResult,
                   ClaudeCodeUserBlockKinds::Image> {
  using variant::variant;
};

// The content of a user message (and the prompt of a queued command): its text, or its blocks in
// order. Any fault inside it is reported as the one "data did not match any variant of untagged
// enum ClaudeCodeUserContent".
struct ClaudeCodeUserContent : std::variant<std::string, std::vector<ClaudeCodeUserBlock>> {
  using variant::variant;
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeUserContent> : SeparateCodec<claude::ClaudeCodeUserContent> {};
extern template struct SeparateCodec<claude::ClaudeCodeUserContent>;
}  // namespace norvane::common::codec
