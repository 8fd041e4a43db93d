#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/json/value.h"

// The dynamic tools offered to a session. "type" is ordinary text in both records; the two are
// told apart by their keys ("tools" against "inputSchema" and "deferLoading").
namespace norvane::common::codex {

struct DynamicTool {
  std::string type;
  std::string name;
  std::string description;
  json::Value input_schema;           // "inputSchema", held unchanged; null is a value
  std::optional<bool> defer_loading;  // "deferLoading"

  friend bool operator==(const DynamicTool&, const DynamicTool&) = default;
};

struct DynamicToolCollection {
  std::string type;
  std::string name;
  std::string description;
  std::vector<DynamicTool> tools;

  friend bool operator==(const DynamicToolCollection&, const DynamicToolCollection&) = default;
};

// One element of "dynamic_tools": a collection, or a single tool. Untagged, tried in that order.
struct DynamicToolGroup : std::variant<DynamicToolCollection, DynamicTool> {
  using variant::variant;
};

}  // namespace norvane::common::codex
