#include "common/parser/agent_chat.h"

#include <memory>
#include <type_traits>
#include <variant>

#include "common/claude/chat_services.h"

namespace norvane::common::parser {

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

std::vector<ClaudeCodeToolResultPart> tool_result_parts(const std::vector<claude::ClaudeCodeToolResultBlock>& blocks) {
  using Kinds = claude::ClaudeCodeToolResultBlockKinds;
  std::vector<ClaudeCodeToolResultPart> parts;
  parts.reserve(blocks.size());
  for (const auto& block : blocks) {
    parts.push_back(std::visit(Overloaded{
                                   [](const Kinds::Text& b) { return ClaudeCodeToolResultPart{"text", b.text, {}}; },
                                   [](const Kinds::ToolReference& b) {
                                     return ClaudeCodeToolResultPart{"tool_reference", {}, b.tool_name};
                                   },
                                   [](const Kinds::Image&) { return ClaudeCodeToolResultPart{"image", {}, {}}; },
                               },
                               static_cast<const claude::ClaudeCodeToolResultBlock::variant&>(block)));
  }
  return parts;
}

ClaudeCodeUserBlock user_block(const claude::ClaudeCodeUserBlock& block) {
  using Kinds = claude::ClaudeCodeUserBlockKinds;
  ClaudeCodeUserBlock out;
  std::visit(Overloaded{
                 [&](const Kinds::Text& b) {
                   out.type = "text";
                   out.text = b.text;
                 },
                 [&](const Kinds::ToolResult& b) {
                   out.type = "tool_result";
                   out.tool_use_id = b.tool_use_id;
                   out.is_error = b.is_error.value_or(false);
                   if (!b.content) return;
                   if (const auto* text = std::get_if<std::string>(&*b.content)) {
                     out.content_text = *text;
                   } else {
                     out.content_parts = tool_result_parts(std::get<1>(*b.content));
                   }
                 },
                 [&](const Kinds::Image&) { out.type = "image"; },
             },
             static_cast<const claude::ClaudeCodeUserBlock::variant&>(block));
  return out;
}

ClaudeCodeToolUseResult tool_use_result(const claude::ClaudeCodeToolUseResult& result) {
  using Shape = ClaudeCodeToolUseResult::Shape;
  ClaudeCodeToolUseResult out;
  std::visit(Overloaded{
                 [&](const std::string& text) {
                   out.shape = Shape::text;
                   out.text = text;
                 },
                 [&](const claude::ClaudeCodeBashResult& shell) {
                   out.shape = Shape::shell;
                   out.stdout_text = shell.stdout_text;
                   out.stderr_text = shell.stderr_text;
                   out.is_image = shell.is_image;
                 },
                 [&](const claude::ClaudeCodeFileResult& file) {
                   out.shape = Shape::file;
                   out.file_path = file.file.file_path;
                   out.file_content = file.file.content;
                 },
                 [&](const claude::ClaudeCodeDeferredToolSearch& search) {
                   out.shape = Shape::deferred_tool_search;
                   out.write_deferred_tool_search = [&search]() -> Result<std::string> {
                     return claude::to_json_text(search);
                   };
                 },
                 [&](const json::Object& object) {
                   out.shape = Shape::object;
                   out.object = &object;
                 },
                 [&](const json::Array& array) {
                   out.shape = Shape::array;
                   out.array = &array;
                 },
             },
             static_cast<const claude::ClaudeCodeToolUseResult::variant&>(result));
  return out;
}

void view_user(const claude::ClaudeCodeUserMessage& user, ClaudeCodeRecordView& view) {
  view.timestamp_ms = user.timestamp.timestamp_millis();
  view.uuid = user.uuid;
  view.is_meta = user.is_meta.value_or(false);
  const auto& content = user.message.content;
  if (const auto* text = std::get_if<std::string>(&content)) {
    view.content_text = *text;
  } else {
    const auto& blocks = std::get<1>(content);
    view.user_blocks.reserve(blocks.size());
    for (const auto& block : blocks) view.user_blocks.push_back(user_block(block));
  }
  if (user.tool_use_result) view.tool_use_result = tool_use_result(*user.tool_use_result);
}

void view_assistant(const claude::ClaudeCodeAssistantMessage& assistant, ClaudeCodeRecordView& view) {
  using Kinds = claude::ClaudeCodeAssistantContentKinds;
  view.timestamp_ms = assistant.timestamp.timestamp_millis();
  view.message_id = assistant.message.id;
  view.assistant_blocks.reserve(assistant.message.content.size());
  for (const auto& block : assistant.message.content) {
    view.assistant_blocks.push_back(std::visit(
        Overloaded{
            [](const Kinds::Thinking& b) { return ClaudeCodeAssistantBlock{"thinking", b.thinking, {}, {}, nullptr}; },
            [](const Kinds::Text& b) { return ClaudeCodeAssistantBlock{"text", b.text, {}, {}, nullptr}; },
            [](const Kinds::ToolUse& b) { return ClaudeCodeAssistantBlock{"tool_use", {}, b.id, b.name, &b.input}; },
        },
        static_cast<const claude::ClaudeCodeAssistantContent::variant&>(block)));
  }
}

}  // namespace

// The Codex record kinds are filled in as their types land; a kind that is not read yet gives a
// view with only its type and time, which yields no message and no event.
CodexRecordView CodexFormat::view(const Record& record) {
  CodexRecordView view;
  view.type = record.item.tag();
  view.timestamp_ms = record.timestamp.timestamp_millis();
  return view;
}

ClaudeCodeRecordView ClaudeCodeFormat::view(const Record& record) {
  using Kinds = claude::ClaudeCodeBookkeepingRecords;
  ClaudeCodeRecordView view;
  view.type = record.kind();
  const auto& kind = static_cast<const claude::ClaudeCodeRecord::variant&>(record);
  if (const auto* user = std::get_if<std::unique_ptr<claude::ClaudeCodeUserMessage>>(&kind)) {
    view_user(**user, view);
  } else if (const auto* assistant = std::get_if<std::unique_ptr<claude::ClaudeCodeAssistantMessage>>(&kind)) {
    view_assistant(**assistant, view);
  } else if (const auto* title = std::get_if<Kinds::AiTitle>(&kind)) {
    view.title = title->ai_title;
  } else if (const auto* custom = std::get_if<Kinds::CustomTitle>(&kind)) {
    view.title = custom->custom_title;
  }
  return view;
}

void ClaudeCodeFormat::strip_search_media(Record& record) { claude::strip_search_media(record); }

}  // namespace norvane::common::parser
