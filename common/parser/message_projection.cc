/*
 * Projects one record view of either format into a ParsedMessage, or into nothing for records that
 * are not messages. Each message takes its hash and byte range from the RecordPlace and its time
 * from the record; id, role and text depend on the record's type. Text pieces are joined with a
 * blank line, and JSON pieces are written compact with sorted keys. Failures come only from a
 * missing or failing writer for a thread item or a deferred tool search result.
 */
#include "common/parser/message_projection.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/json/writer.h"

namespace norvane::common::parser {

namespace {

constexpr std::string_view kSeparator = "\n\n";

// Joins parts with a blank line between them.
class Joiner {
 public:
  // The separator precedes every part after the first, even an empty one: adding "a", "" and "b"
  // gives "a\n\n\n\nb".
  void add(std::string_view part) {
    if (count_++ > 0) text_.append(kSeparator);
    text_.append(part);
  }
  // count_ is not reset, so an add after take would still begin with a separator.
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

// Sorted keys make equal values write as equal text whatever their member order.
std::string compact_json(const json::Value& value) {
  json::WriteOptions options;
  options.sort_keys = true;
  return json::to_string(value, options);
}

// A missing value writes as the JSON literal null.
std::string compact_json(const json::Value* value) {
  return value ? compact_json(*value) : std::string("null");
}

// Objects and arrays held outside a value are written with the same rules, without copying them
// into one.
std::string compact_json(const json::Object* object) {
  // Members are gathered as pointers so they can be reordered without copying their values.
  if (object == nullptr) return "null";
  std::vector<const json::Member*> members;
  members.reserve(object->size());
  for (const auto& member : *object) members.push_back(&member);
  // An object that reports itself sorted is written in stored order, with no duplicate removal.
  if (!object->sorted()) {
    // Of repeated keys the last one counts, as in a lookup.
    std::stable_sort(members.begin(), members.end(),
                     [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
    // After the stable sort equal keys sit together in original order, so replacing the back keeps
    // the last: keys b, a, b give a and the second b.
    std::vector<const json::Member*> unique;
    for (const auto* member : members) {
      if (!unique.empty() && unique.back()->key == member->key) unique.pop_back();
      unique.push_back(member);
    }
    members = std::move(unique);
  }
  json::WriteOptions options;
  options.sort_keys = true;
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_string(out, members[i]->key, options);
    out.push_back(':');
    json::write(members[i]->value, out, options);
  }
  out.push_back('}');
  return out;
}

std::string compact_json(const json::Array* array) {
  if (array == nullptr) return "null";
  json::WriteOptions options;
  options.sort_keys = true;
  std::string out = "[";
  for (std::size_t i = 0; i < array->size(); ++i) {
    if (i > 0) out.push_back(',');
    json::write((*array)[i], out, options);
  }
  out.push_back(']');
  return out;
}

ParsedMessage message_at(const RecordPlace& place, std::int64_t timestamp_ms) {
  ParsedMessage message;
  message.content_hash = std::string(place.content_hash);
  message.timestamp_ms = timestamp_ms;
  message.byte_start = place.byte_start;
  message.byte_end = place.byte_end;
  return message;
}

// Only input_text parts, plus output_text parts when `output_text_too`, contribute; other part
// types are dropped.
std::string text_parts(const std::vector<CodexContentPart>& parts, bool output_text_too) {
  Joiner joiner;
  for (const auto& part : parts) {
    if (part.type == "input_text" || (output_text_too && part.type == "output_text")) {
      joiner.add(part.text);
    }
  }
  return joiner.take();
}

// A call renders as "tool: NAME\narguments: ARGS", with an empty name when absent. A tool search
// call writes both JSON values compactly. Any type not matched above falls to the
// tool_search_output form.
std::string codex_item_text(const CodexResponseItemView& item) {
  const std::string_view type = item.type;
  if (type == "message" || type == "agent_message") return text_parts(item.content, true);
  if (type == "function_call" || type == "custom_tool_call") {
    std::string text = "tool: ";
    text.append(item.name.value_or(""));
    text.append("\narguments: ");
    text.append(item.text);
    return text;
  }
  if (type == "function_call_output" || type == "custom_tool_call_output") {
    Joiner joiner;
    if (item.name) joiner.add(std::string("tool: ").append(*item.name));
    // A text output wins over list parts, and of a list only input_text parts are kept, not
    // output_text ones.
    if (item.output_text) {
      joiner.add(*item.output_text);
    } else {
      for (const auto& part : item.output_parts) {
        if (part.type == "input_text") joiner.add(part.text);
      }
    }
    return joiner.take();
  }
  if (type == "tool_search_call") {
    return "arguments: " + compact_json(item.arguments) + "\nexecution: " + compact_json(item.execution);
  }
  // tool_search_output
  return std::string("execution: ").append(item.text).append("\ntools: ").append(compact_json(item.tools));
}

// Only a "message" keeps its own role; outputs become "tool", and calls, agent_message and
// anything else become "assistant".
std::string_view codex_item_role(const CodexResponseItemView& item) {
  if (item.type == "message") return item.role;
  if (item.type == "function_call_output" || item.type == "custom_tool_call_output") return "tool";
  return "assistant";
}

// Example: id t1 flagged as an error with string content "x" gives "tool result:
// t1\n\nerror\n\nx". Of list content, text parts and named tool references contribute; image parts
// add nothing.
std::string tool_result_text(const ClaudeCodeUserBlock& block) {
  Joiner joiner;
  joiner.add(std::string("tool result: ").append(block.tool_use_id));
  if (block.is_error) joiner.add("error");
  if (block.content_text) {
    joiner.add(*block.content_text);
  } else if (block.content_parts) {
    for (const auto& part : *block.content_parts) {
      if (part.type == "text") {
        joiner.add(part.text);
      } else if (part.type == "tool_reference" && part.tool_name) {
        joiner.add(*part.tool_name);
      }
    }
  }
  return joiner.take();
}

// Shell output leaves out empty streams and gives nothing for an image. A file is its path, a
// blank line, then its content. An empty result makes the caller append nothing.
Result<std::string> tool_use_result_text(const ClaudeCodeToolUseResult& result) {
  using Shape = ClaudeCodeToolUseResult::Shape;
  switch (result.shape) {
    case Shape::text:
      return std::string(result.text);
    case Shape::shell: {
      if (result.is_image) return std::string();
      Joiner joiner;
      if (!result.stdout_text.empty()) joiner.add(result.stdout_text);
      if (!result.stderr_text.empty()) joiner.add(result.stderr_text);
      return joiner.take();
    }
    case Shape::file:
      return std::string(result.file_path).append(kSeparator).append(result.file_content);
    case Shape::deferred_tool_search:
      // Without a writer the projection of the whole record fails.
      if (!result.write_deferred_tool_search) return fail("deferred tool search result has no writer");
      return result.write_deferred_tool_search();
    case Shape::object:
      return compact_json(result.object);
    case Shape::array:
      break;
  }
  // The array shape breaks out of the switch to here, as would a value outside the enum.
  return compact_json(result.array);
}

// Role is "tool" only when content is a non-empty list made wholly of tool_result blocks; a string
// content or any other block, including an image, makes it "user".
Result<ParsedMessage> claude_user_message(const ClaudeCodeRecordView& record, const RecordPlace& place) {
  ParsedMessage message = message_at(place, record.timestamp_ms);
  message.id = std::string(record.uuid);
  bool all_tool_results = !record.content_text && !record.user_blocks.empty();
  if (record.content_text) {
    message.text = std::string(*record.content_text);
  } else {
    Joiner joiner;
    for (const auto& block : record.user_blocks) {
      if (block.type == "text") {
        joiner.add(block.text);
      } else if (block.type == "tool_result") {
        joiner.add(tool_result_text(block));
      }
      if (block.type != "tool_result") all_tool_results = false;
    }
    message.text = joiner.take();
  }
  message.role = all_tool_results ? "tool" : "user";
  // A non-empty toolUseResult is appended after a blank line under its label, even when the
  // content text is empty.
  if (record.tool_use_result) {
    std::string extra = NORVANE_TRY(tool_use_result_text(*record.tool_use_result));
    if (!extra.empty()) message.text.append("\n\ntoolUseResult: ").append(extra);
  }
  return message;
}

// Each tool_use block becomes a tool, id and compact-JSON arguments section; any other block type
// contributes its text field.
ParsedMessage claude_assistant_message(const ClaudeCodeRecordView& record, const RecordPlace& place) {
  ParsedMessage message = message_at(place, record.timestamp_ms);
  message.id = std::string(record.message_id);
  message.role = "assistant";
  Joiner joiner;
  for (const auto& block : record.assistant_blocks) {
    if (block.type == "tool_use") {
      std::string part = "tool: ";
      part.append(block.name).append("\nid: ").append(block.id).append("\narguments: ");
      part.append(compact_json(block.input));
      joiner.add(part);
    } else {
      joiner.add(block.text);  // "thinking" or "text"
    }
  }
  message.text = joiner.take();
  return message;
}

}  // namespace

// A response item without an id takes the line hash's hex digits with the prefix removed, so
// identical line bytes give the same id.
Result<std::optional<ParsedMessage>> project_message(const CodexRecordView& record,
                                                     const RecordPlace& place) {
  if (const auto* item = record.response_item()) {
    if (!codex_response_item_is_message(item->type)) return std::optional<ParsedMessage>();
    ParsedMessage message = message_at(place, record.timestamp_ms);
    if (item->id) {
      message.id = std::string(*item->id);
    } else {
      std::string_view digits = place.content_hash;
      if (digits.starts_with(kLineDigestPrefix)) digits.remove_prefix(kLineDigestPrefix.size());
      message.id = std::string(digits);
    }
    message.role = std::string(codex_item_role(*item));
    message.text = codex_item_text(*item);
    return std::optional<ParsedMessage>(std::move(message));
  }
  if (const auto* event = record.event()) {
    if (event->type != "item_completed" || !event->thread_item_id ||
        !codex_thread_item_is_message(event->thread_item_type, true)) {
      return std::optional<ParsedMessage>();
    }
    // The writer is checked after the type tests, so items that are not messages never need one.
    if (!event->write_thread_item) return fail("thread item has no writer");
    ParsedMessage message = message_at(place, record.timestamp_ms);
    message.id = std::string(*event->thread_item_id);
    message.role = "tool";
    message.text = NORVANE_TRY(event->write_thread_item());
    return std::optional<ParsedMessage>(std::move(message));
  }
  return std::optional<ParsedMessage>();
}

// Every user and assistant record becomes a message, even one with empty text; titles and other
// types give nothing.
Result<std::optional<ParsedMessage>> project_message(const ClaudeCodeRecordView& record,
                                                     const RecordPlace& place) {
  if (record.type == "user") {
    return std::optional<ParsedMessage>(NORVANE_TRY(claude_user_message(record, place)));
  }
  if (record.type == "assistant") {
    return std::optional<ParsedMessage>(claude_assistant_message(record, place));
  }
  return std::optional<ParsedMessage>();
}

}  // namespace norvane::common::parser
