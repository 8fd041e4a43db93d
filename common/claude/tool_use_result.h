#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/json/value.h"

// The structured result of a tool use that a user record carries in "toolUseResult".
namespace norvane::common::claude {

// A shell command's result.
struct ClaudeCodeBashResult {
  std::string stdout_text;  // "stdout"
  std::string stderr_text;  // "stderr"
  bool interrupted = false;
  bool is_image = false;
  bool no_output_expected = false;
};

// The part of a file that was read.
struct ClaudeCodeFile {
  std::string file_path;
  std::string content;
  std::uint64_t num_lines = 0;
  std::uint64_t start_line = 0;
  std::uint64_t total_lines = 0;
};

// A file read's result; "type" is an ordinary key here, any text.
struct ClaudeCodeFileResult {
  std::string type;
  ClaudeCodeFile file;
};

// A search among deferred tools.
struct ClaudeCodeDeferredToolSearch {
  std::vector<std::string> matches;
  std::string query;
  std::uint64_t total_deferred_tools = 0;
};

// The forms in the order they are tried: a text, the three known object shapes (each with exactly
// its keys), then any other object and any other array, kept as they are. There is no null,
// boolean or number form.
struct ClaudeCodeToolUseResult : std::variant<std::string, ClaudeCodeBashResult, ClaudeCodeFileResult,
                                              ClaudeCodeDeferredToolSearch, json::Object, json::Array> {
  using variant::variant;
};

// Compact JSON text of a deferred tool search, keys in the order "matches", "query",
// "total_deferred_tools", as the message projection shows it.
std::string to_json_text(const ClaudeCodeDeferredToolSearch& search);

}  // namespace norvane::common::claude

namespace norvane::common::codec {
template <>
struct Codec<claude::ClaudeCodeToolUseResult> : SeparateCodec<claude::ClaudeCodeToolUseResult> {};
extern template struct SeparateCodec<claude::ClaudeCodeToolUseResult>;
}  // namespace norvane::common::codec
