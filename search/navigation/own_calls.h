#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/json/value.h"

// Recognition of this program's own MCP tool calls inside saved records, so that a history search
// can hide an agent's earlier searches of its own history.
namespace norvane::search::navigation {

inline constexpr std::size_t kMaxCallIds = 4'096;

// Ids of own tool calls seen so far; it takes ids only while it holds fewer than 4,096.
using CallIds = std::unordered_set<std::string>;

// The names of our tools, without a prefix.
std::span<const std::string_view> own_tools();

// Whether `name`, with "-" read as "_", is one of our tools behind one of our prefixes.
bool tool_name(std::string_view name);

// Whether `record` holds an own tool call anywhere; their ids go into `ids`.
bool calls(const common::json::Value& record, CallIds& ids);

// The call ids that the tool results in `record` answer, in record order.
std::vector<std::string> result_ids(const common::json::Value& record);

}  // namespace norvane::search::navigation
