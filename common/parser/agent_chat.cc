#include "common/parser/agent_chat.h"

#include "common/codex/event_message.h"
#include "common/codex/thread_item.h"

#include <memory>
#include <type_traits>
#include <variant>

#include "common/claude/chat_services.h"
#include "common/overloaded.h"

namespace norvane::common::parser {

namespace {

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

CodexSessionMetaView session_meta_view(const codex::SessionMeta& meta) {
  CodexSessionMetaView view;
  view.parent_thread_id = meta.parent_thread_id;
  view.agent_path = meta.agent_path;
  view.agent_nickname = meta.agent_nickname;
  if (meta.git) view.repository_url = meta.git->repository_url;
  return view;
}

std::vector<CodexContentPart> message_parts(const std::vector<codex::MessageContent>& content) {
  std::vector<CodexContentPart> parts;
  parts.reserve(content.size());
  for (const auto& part : content) {
    const std::string* text = part.text();
    // Only the text parts are read.
    if (text == nullptr) continue;
    if (std::holds_alternative<codex::message_content::InputText>(part)) {
      parts.push_back({"input_text", *text});
    } else {
      parts.push_back({"output_text", *text});
    }
  }
  return parts;
}

void view_output(const codex::ToolOutput& output, CodexResponseItemView& view) {
  if (const std::string* text = output.plain_text()) {
    view.output_text = *text;
    return;
  }
  const auto& parts = *output.content_parts();
  view.output_parts.reserve(parts.size());
  for (const auto& part : parts) {
    if (const std::string* text = part.text()) view.output_parts.push_back({"input_text", *text});
  }
}

Result<std::string> tools_text(const std::vector<codex::ToolSearchGroup>& tools) {
  std::string out = "[";
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) out.push_back(',');
    codex::append_json_text(out, tools[i]);
  }
  out.push_back(']');
  return out;
}

CodexResponseItemView response_item_view(const codex::ResponseItem& item) {
  namespace kinds = codex::response_item;
  CodexResponseItemView view;
  view.type = item.tag();
  std::visit(Overloaded{
                 [&](const kinds::Message& m) {
                   view.id = m.id;
                   view.role = m.role;
                   view.content = message_parts(m.content);
                 },
                 [&](const kinds::AgentMessage& m) {
                   view.id = m.id;
                   view.content = message_parts(m.content);
                 },
                 [&](const kinds::FunctionCall& c) {
                   view.id = c.id;
                   view.name = c.name;
                   view.text = c.arguments;
                 },
                 [&](const kinds::CustomToolCall& c) {
                   view.id = c.id;
                   view.name = c.name;
                   view.text = c.input;
                 },
                 [&](const kinds::FunctionCallOutput& o) {
                   view.id = o.id;
                   view.name = o.name;
                   view_output(o.output, view);
                 },
                 [&](const kinds::CustomToolCallOutput& o) {
                   view.id = o.id;
                   view.name = o.name;
                   view_output(o.output, view);
                 },
                 [&](const kinds::ToolSearchCall& c) {
                   view.id = c.id;
                   view.arguments = &c.arguments;
                   view.execution = &c.execution;
                 },
                 [&](const kinds::ToolSearchOutput& o) {
                   view.id = o.id;
                   view.text = o.execution;
                   view.write_tools = [&o]() { return tools_text(o.tools); };
                 },
                 // Never messages.
                 [&](const kinds::Reasoning& r) { view.id = r.id; },
                 [&](const kinds::Compaction& c) { view.id = c.id; },
                 [&](const kinds::WebSearchCall& w) { view.id = w.id; },
             },
             static_cast<const codex::ResponseItem::variant&>(item));
  return view;
}

std::optional<std::string_view> thread_item_id(const std::string& id) { return std::string_view(id); }
std::optional<std::string_view> thread_item_id(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return std::string_view(*id);
}

CodexEventView event_view(const codex::EventMessage& event) {
  CodexEventView view;
  view.type = event.tag();
  const auto& kinds = static_cast<const codex::EventMessage::variant&>(event);
  if (const auto* user = std::get_if<codex::EventMessage::UserMessage>(&kinds)) {
    view.message = user->message;
  } else if (const auto* done = std::get_if<codex::EventMessage::ItemCompleted>(&kinds); done && done->item) {
    const codex::ThreadItem& item = *done->item;
    view.thread_item_type = item.tag();
    view.thread_item_id = std::visit([](const auto& kind) { return thread_item_id(kind.id); },
                                     static_cast<const codex::ThreadItem::variant&>(item));
    // The view lives no longer than the record it was taken from, so the item can be borrowed.
    view.write_thread_item = [&item]() -> Result<std::string> { return codex::json_text(item); };
  }
  return view;
}

}  // namespace

CodexRecordView CodexFormat::view(const Record& record) {
  CodexRecordView view;
  view.type = record.item.tag();
  view.timestamp_ms = record.timestamp.timestamp_millis();
  if (const auto* meta = record.item.payload<codex::SessionMeta>()) {
    view.payload = session_meta_view(*meta);
  } else if (const auto* item = record.item.payload<codex::ResponseItem>()) {
    view.payload = response_item_view(*item);
  } else if (const auto* event = record.item.payload<codex::EventMessage>()) {
    view.payload = event_view(*event);
  }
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
