/*
 * Fake Codex and Claude Code record formats that turn one JSON line into a parse result and a
 * typed view for parser tests. Both structs expose the same static members. parse_record reads and
 * checks a line through read_line, and view copies chosen keys of the parsed record into a
 * CodexRecordView or ClaudeCodeRecordView. kept_in_search decides which records a search keeps,
 * and strip_search_media removes image entries in place. Views hold string_views and pointers into
 * the record, so the record must outlive every view made from it.
 */
#pragma once

// Record formats for the chat model's tests: a record is the line's JSON value, read loosely,
// and its view is taken from the agent's own keys. A line holding the key "mismatch" stands for
// a record that does not write back unchanged.
#include <string>
#include <string_view>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/parser/claude_code_record_view.h"
#include "common/parser/codex_record_view.h"
#include "common/parse_error.h"
#include "common/parser/source_kind.h"

namespace norvane::common::parser::testing {

// Missing and non-string values both give an empty view. optional_text below keeps that case apart
// as nullopt.
inline std::string_view text_of(const json::Value* value) {
  return value && value->is_string() ? std::string_view(value->as_string()) : std::string_view();
}

inline std::optional<std::string_view> optional_text(const json::Value* value) {
  if (value && value->is_string()) return std::string_view(value->as_string());
  return std::nullopt;
}

// Only a value of kind unsigned_integer is used. A missing key, a float, a string or any other
// kind gives 0.
inline std::int64_t fake_millis(const json::Value& record) {
  const json::Value* ms = record.find("ms");
  return ms && ms->kind() == json::Kind::unsigned_integer ? static_cast<std::int64_t>(ms->as_unsigned()) : 0;
}

// The checks run in order. A JSON error and a non-map line both become invalid_schema for the
// given line and format name. The mismatch key is looked for only once the line is known to be a
// map, and its presence alone counts, whatever its value.
inline Result<json::Value, ParseError> read_line(std::uint64_t line, std::string_view bytes,
                                                 const char* name) {
  auto value = json::read(bytes, json::kCodexLine);
  if (!value) return Unexpected(ParseError::invalid_schema(line, name, value.error()));
  if (!value->is_object()) {
    return Unexpected(ParseError::invalid_schema(line, name, Error("expected a map")));
  }
  if (value->find("mismatch")) return Unexpected(ParseError::round_trip_mismatch(line, name));
  return std::move(*value);
}

// A missing or non-array list gives no parts. A part without a string type or text gets empty
// views for those fields.
inline std::vector<CodexContentPart> codex_parts(const json::Value* list) {
  std::vector<CodexContentPart> parts;
  if (list && list->is_array()) {
    for (const auto& part : list->as_array()) parts.push_back({text_of(part.find("type")), text_of(part.find("text"))});
  }
  return parts;
}

struct FakeCodexFormat {
  using Record = json::Value;
  static constexpr SourceKind kSource = SourceKind::codex;

  static Result<Record, ParseError> parse_record(std::uint64_t line, std::string_view bytes) {
    return read_line(line, bytes, "Codex");
  }

  // The result borrows from record: its string_views and the arguments, execution and tools
  // pointers all point into it.
  static CodexRecordView view(const Record& record) {
    CodexRecordView view;
    view.type = text_of(record.find("type"));
    view.timestamp_ms = fake_millis(record);
    const json::Value* payload = record.find("payload");
    // Without a payload, only type and timestamp are set and payload keeps its default.
    if (payload == nullptr) return view;
    if (view.type == "session_meta") {
      CodexSessionMetaView meta;
      meta.parent_thread_id = optional_text(payload->find("parent_thread_id"));
      meta.agent_path = optional_text(payload->find("agent_path"));
      meta.agent_nickname = optional_text(payload->find("agent_nickname"));
      // repository_url is read only when a git key is present.
      if (const json::Value* git = payload->find("git")) meta.repository_url = optional_text(git->find("repository_url"));
      view.payload = meta;
    } else if (view.type == "event_msg") {
      CodexEventView event;
      event.type = text_of(payload->find("type"));
      event.message = text_of(payload->find("message"));
      if (const json::Value* item = payload->find("item")) {
        event.thread_item_type = text_of(item->find("type"));
        event.thread_item_id = optional_text(item->find("id"));
        // The callback captures a pointer into record, so it must not be called after the record
        // is gone. It fails whenever the item holds an unwritable key, whatever its value.
        event.write_thread_item = [item]() -> Result<std::string> {
          if (item->find("unwritable")) return fail("cannot write thread item");
          return json::to_string(*item);
        };
      }
      view.payload = std::move(event);
    } else if (view.type == "response_item") {
      CodexResponseItemView item;
      item.type = text_of(payload->find("type"));
      item.id = optional_text(payload->find("id"));
      item.role = text_of(payload->find("role"));
      item.content = codex_parts(payload->find("content"));
      item.name = optional_text(payload->find("name"));
      // The free text comes from input for custom_tool_call, from execution for tool_search_output
      // and from arguments for every other type. A non-string value there gives an empty view.
      item.text = text_of(payload->find(item.type == "custom_tool_call" ? "input"
                                        : item.type == "tool_search_output" ? "execution"
                                                                              : "arguments"));
      // A string output fills output_text and leaves output_parts empty, since codex_parts only
      // reads arrays. An array output fills output_parts and leaves output_text unset.
      if (const json::Value* output = payload->find("output")) {
        if (output->is_string()) item.output_text = output->as_string();
        item.output_parts = codex_parts(output);
      }
      item.arguments = payload->find("arguments");
      item.execution = payload->find("execution");
      item.tools = payload->find("tools");
      view.payload = std::move(item);
    }
    return view;
  }

  // Goes through view, so the Codex rule for which records to keep lives in codex_kept_in_search
  // and not here.
  static bool kept_in_search(const Record& record) { return codex_kept_in_search(view(record)); }

  // Drops image parts from message content, as the real format does.
  static void strip_search_media(Record& record) {
    // as_object assumes a map, which read_line guarantees for every record it returns.
    json::Value* payload = record.as_object().find("payload");
    json::Value* content = payload && payload->is_object() ? payload->as_object().find("content") : nullptr;
    if (content == nullptr || !content->is_array()) return;
    auto& parts = content->as_array();
    std::erase_if(parts, [](const json::Value& part) { return text_of(part.find("type")) == "input_image"; });
  }
};

struct FakeClaudeCodeFormat {
  using Record = json::Value;
  static constexpr SourceKind kSource = SourceKind::claude_code;

  static Result<Record, ParseError> parse_record(std::uint64_t line, std::string_view bytes) {
    return read_line(line, bytes, "Claude Code");
  }

  static ClaudeCodeRecordView view(const Record& record) {
    ClaudeCodeRecordView view;
    view.type = text_of(record.find("type"));
    view.timestamp_ms = fake_millis(record);
    view.uuid = text_of(record.find("uuid"));
    const json::Value* meta = record.find("isMeta");
    view.is_meta = meta && meta->is_bool() && meta->as_bool();
    // ai-title records take their title from aiTitle, and all other records take it from
    // customTitle.
    view.title = text_of(record.find(view.type == "ai-title" ? "aiTitle" : "customTitle"));
    const json::Value* message = record.find("message");
    const json::Value* content = message ? message->find("content") : nullptr;
    view.message_id = text_of(message ? message->find("id") : nullptr);
    if (content && content->is_string()) view.content_text = content->as_string();
    if (content && content->is_array()) {
      for (const auto& block : content->as_array()) {
        // In an assistant record, each block's text comes from the thinking key for thinking
        // blocks and from text otherwise, and input is kept only when it is a map. Blocks of every
        // other record type fall through to user blocks.
        if (view.type == "assistant") {
          view.assistant_blocks.push_back({text_of(block.find("type")),
                                           text_of(block.find(text_of(block.find("type")) == "thinking" ? "thinking" : "text")),
                                           text_of(block.find("id")), text_of(block.find("name")),
                                           block.find("input") ? block.find("input")->if_object() : nullptr});
          continue;
        }
        ClaudeCodeUserBlock user;
        user.type = text_of(block.find("type"));
        user.text = text_of(block.find("text"));
        user.tool_use_id = text_of(block.find("tool_use_id"));
        const json::Value* error = block.find("is_error");
        user.is_error = error && error->is_bool() && error->as_bool();
        const json::Value* result = block.find("content");
        if (result && result->is_string()) user.content_text = result->as_string();
        if (result && result->is_array()) {
          // content_parts is engaged even for an empty list, so an empty array stays distinct from
          // content that is missing or a string.
          user.content_parts.emplace();
          for (const auto& part : result->as_array()) {
            user.content_parts->push_back({text_of(part.find("type")), text_of(part.find("text")),
                                           optional_text(part.find("tool_name"))});
          }
        }
        view.user_blocks.push_back(std::move(user));
      }
    }
    // The shape is chosen in order: a string is text, an array is array, a value with a stdout key
    // is shell, a value with a file key is file, and anything else is object. The object and array
    // pointers are set from the value whichever shape is chosen.
    if (const json::Value* result = record.find("toolUseResult")) {
      using Shape = ClaudeCodeToolUseResult::Shape;
      ClaudeCodeToolUseResult out;
      out.object = result->if_object();
      out.array = result->if_array();
      if (result->is_string()) {
        out.shape = Shape::text;
        out.text = result->as_string();
      } else if (result->is_array()) {
        out.shape = Shape::array;
      } else if (result->find("stdout")) {
        out.shape = Shape::shell;
        out.stdout_text = text_of(result->find("stdout"));
        out.stderr_text = text_of(result->find("stderr"));
        const json::Value* image = result->find("isImage");
        out.is_image = image && image->is_bool() && image->as_bool();
      } else if (const json::Value* file = result->find("file")) {
        out.shape = Shape::file;
        out.file_path = text_of(file->find("filePath"));
        out.file_content = text_of(file->find("content"));
      } else {
        out.shape = Shape::object;
      }
      view.tool_use_result = std::move(out);
    }
    return view;
  }

  // Unlike the Codex format, this decides from the raw type alone: only user and assistant records
  // are kept.
  static bool kept_in_search(const Record& record) {
    const std::string_view type = text_of(record.find("type"));
    return type == "user" || type == "assistant";
  }

  // Drops image blocks from a user record's content list.
  static void strip_search_media(Record& record) {
    // Works on any record type, removing only blocks whose type is image and leaving text and tool
    // blocks in place.
    json::Value* message = record.as_object().find("message");
    json::Value* content = message && message->is_object() ? message->as_object().find("content") : nullptr;
    if (content == nullptr || !content->is_array()) return;
    std::erase_if(content->as_array(), [](const json::Value& block) { return text_of(block.find("type")) == "image"; });
  }
};

}  // namespace norvane::common::parser::testing
