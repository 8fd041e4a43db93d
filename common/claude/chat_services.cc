#include "common/claude/chat_services.h"

#include <algorithm>

#include "common/unicode.h"

namespace norvane::common::claude {

namespace {

std::optional<std::string_view> request_text(const ClaudeCodeUserMessage& user) {
  if (user.is_meta == true) return std::nullopt;
  const ClaudeCodeUserContent& content = user.message.content;
  if (const std::string* text = std::get_if<std::string>(&content)) {
    if (!is_blank(*text)) return std::string_view(*text);
    return std::nullopt;
  }
  for (const ClaudeCodeUserBlock& block : std::get<std::vector<ClaudeCodeUserBlock>>(content)) {
    const auto* text = std::get_if<ClaudeCodeUserBlock::Text>(&block);
    if (text != nullptr && !is_blank(text->text)) return std::string_view(text->text);
  }
  return std::nullopt;
}

template <typename Block>
void remove_images(std::vector<Block>& blocks) {
  std::erase_if(blocks, [](const Block& block) { return std::holds_alternative<typename Block::Image>(block); });
}

void strip_user(ClaudeCodeUserMessage& user) {
  auto* blocks = std::get_if<std::vector<ClaudeCodeUserBlock>>(&user.message.content);
  if (blocks == nullptr) return;
  remove_images(*blocks);
  for (ClaudeCodeUserBlock& block : *blocks) {
    auto* result = std::get_if<ClaudeCodeUserBlock::ToolResult>(&block);
    if (result == nullptr || !result->content) continue;
    if (auto* inner = std::get_if<std::vector<ClaudeCodeToolResultBlock>>(&*result->content)) remove_images(*inner);
  }
}

void strip_assistant(ClaudeCodeAssistantMessage& assistant) {
  for (ClaudeCodeAssistantContent& block : assistant.message.content) {
    if (auto* thinking = std::get_if<ClaudeCodeAssistantContent::Thinking>(&block)) thinking->signature.clear();
  }
}

}  // namespace

std::optional<std::string_view> ClaudeCodeChat::first_user_text() const& {
  for (const auto& located : records) {
    const auto* user = std::get_if<std::unique_ptr<ClaudeCodeUserMessage>>(&located.record);
    if (user == nullptr) continue;
    if (auto text = request_text(**user)) return text;
  }
  return std::nullopt;
}

void strip_search_media(ClaudeCodeRecord& record) {
  if (auto* user = std::get_if<std::unique_ptr<ClaudeCodeUserMessage>>(&record)) {
    strip_user(**user);
  } else if (auto* assistant = std::get_if<std::unique_ptr<ClaudeCodeAssistantMessage>>(&record)) {
    strip_assistant(**assistant);
  }
}

}  // namespace norvane::common::claude
