#pragma once

#include <string>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/json/value.h"

// What a tool search found: groups of tool definitions. Their "type" keys are ordinary text, not
// tags.
namespace norvane::common::codex {

struct ToolSearchDefinition {
  std::string type;
  std::string name;
  std::string description;
  bool strict = false;
  bool defer_loading = false;
  json::Value parameters;  // held unchanged; null is a value

  friend bool operator==(const ToolSearchDefinition&, const ToolSearchDefinition&) = default;
};

struct ToolSearchGroup {
  std::string type;
  std::string name;
  std::string description;
  std::vector<ToolSearchDefinition> tools;

  friend bool operator==(const ToolSearchGroup&, const ToolSearchGroup&) = default;
};

// Compact JSON text, keys in table order, appended to `out`; the text of a searchable message.
void append_json_text(std::string& out, const ToolSearchGroup& group);
void append_json_text(std::string& out, const ToolSearchDefinition& definition);

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::ToolSearchGroup> : SeparateCodec<codex::ToolSearchGroup> {};
extern template struct SeparateCodec<codex::ToolSearchGroup>;

}  // namespace norvane::common::codec
