/*
 * Recognizes calls to this program's own tools and the results that answer tool calls. Both walks
 * descend through a record's payload, item and message values and the elements of its content
 * arrays. calls gathers own call ids into a capped set, and result_ids lists the ids that result
 * blocks answer, in the order they are found. A caller can then match results to the own calls
 * that produced them.
 */
#include "search/navigation/own_calls.h"

#include <array>

namespace norvane::search::navigation {

namespace json = common::json;

namespace {

// The first prefix that starts a name decides the match, and what follows it must equal a tool
// name exactly.
constexpr std::array<std::string_view, 4> kPrefixes = {"mcp__norvane__", "norvane__", "mcp__norvane.", "norvane."};
constexpr std::array<std::string_view, 6> kTools = {"list_project_chats",  "search_project_history",
                                                    "get_message_context", "list_chat_revisions",
                                                    "list_chats",          "search_messages"};
// Where records nest the parts that may hold calls or results.
constexpr std::array<std::string_view, 3> kNested = {"payload", "item", "message"};

std::string_view string_at(const json::Value& value, std::string_view key) {
  const json::Value* found = value.find(key);
  const std::string* text = found != nullptr ? found->if_string() : nullptr;
  return text != nullptr ? std::string_view(*text) : std::string_view();
}

// Returns the first of the two keys that holds a string, so a non-string under the first key falls
// through to the second.
const std::string* first_string(const json::Value& value, std::string_view first, std::string_view second) {
  for (std::string_view key : {first, second}) {
    const json::Value* found = value.find(key);
    if (found != nullptr && found->is_string()) return &found->as_string();
  }
  return nullptr;
}

template <typename Visit>
void for_each_nested(const json::Value& value, Visit visit) {
  // Visits a single level only. Callers go deeper by recursing from their visitor.
  for (std::string_view key : kNested) {
    if (const json::Value* nested = value.find(key)) visit(*nested);
  }
  if (const json::Value* content = value.find("content")) {
    if (const json::Array* elements = content->if_array()) {
      for (const json::Value& element : *elements) visit(element);
    }
  }
}

}  // namespace

std::span<const std::string_view> own_tools() { return kTools; }

bool tool_name(std::string_view name) {
  // Example: "mcp__norvane__search-messages" becomes "mcp__norvane__search_messages" and matches
  // search_messages. Dashes in the prefix are rewritten too.
  std::string normalized(name);
  for (char& c : normalized) {
    if (c == '-') c = '_';
  }
  std::string_view rest = normalized;
  for (std::string_view prefix : kPrefixes) {
    if (rest.substr(0, prefix.size()) == prefix) {
      rest.remove_prefix(prefix.size());
      for (std::string_view tool : kTools) {
        if (rest == tool) return true;
      }
      return false;
    }
  }
  return false;
}

bool calls(const json::Value& record, CallIds& ids) {
  if (!record.is_object()) return false;
  const std::string* name_text = first_string(record, "name", "tool");
  const std::string* space_text = first_string(record, "namespace", "server");
  std::string_view name = name_text != nullptr ? std::string_view(*name_text) : std::string_view();
  std::string_view space = space_text != nullptr ? std::string_view(*space_text) : std::string_view();
  // A split name is also tried as namespace__name. Example: namespace "mcp__norvane" with name
  // "list_chats" gives "mcp__norvane__list_chats".
  bool own = tool_name(name) || tool_name(std::string(space) + "__" + std::string(name));
  // Once 4,096 ids are held, a record is still reported as own but no more ids are kept.
  if (own && ids.size() < kMaxCallIds) {
    if (const std::string* id = first_string(record, "call_id", "id")) ids.insert(*id);
  }
  // calls is evaluated before `own`, so nested parts are always searched and every own call id
  // below is collected even when this level already matched.
  for_each_nested(record, [&](const json::Value& nested) { own = calls(nested, ids) || own; });
  return own;
}

std::vector<std::string> result_ids(const json::Value& record) {
  std::vector<std::string> ids;
  auto collect = [&ids](const auto& self, const json::Value& value) -> void {
    if (!value.is_object()) return;
    std::string_view type = string_at(value, "type");
    // Each of these three result shapes carries the answered id under call_id or tool_use_id.
    if (type == "tool_result" || type == "custom_tool_call_output" || type == "function_call_output") {
      if (const std::string* id = first_string(value, "call_id", "tool_use_id")) ids.push_back(*id);
    }
    for_each_nested(value, [&](const json::Value& nested) { self(self, nested); });
  };
  // The lambda receives itself as an argument in order to recurse, since a lambda cannot name
  // itself.
  collect(collect, record);
  return ids;
}

}  // namespace norvane::search::navigation
