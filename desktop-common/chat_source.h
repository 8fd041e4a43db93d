#pragma once

// TEMPORARY STAND-INS, to be replaced: the chat's source kind, chat reference and found message
// belong to the shared chat model and the online records (norvane_common / norvane_common_api),
// which are being written elsewhere. Until they land, this header gives the store records the
// same shapes with plain texts for the identifiers; switch the includes and drop this file then.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane::desktop {

// Which agent wrote a chat file; its text is "claude-code" or "codex".
enum class SourceKind : std::uint8_t { claude_code, codex };

constexpr std::string_view to_string(SourceKind source) {
  return source == SourceKind::claude_code ? "claude-code" : "codex";
}

// A chat named by its source and chat id (the id is already validated where it entered).
struct ChatRef {
  SourceKind source = SourceKind::codex;
  std::string chat_id;
  friend bool operator==(const ChatRef&, const ChatRef&) = default;
  friend auto operator<=>(const ChatRef&, const ChatRef&) = default;
};

enum class MessageRole : std::uint8_t { user, developer, assistant, tool };

constexpr std::string_view to_string(MessageRole role) {
  switch (role) {
    case MessageRole::user: return "user";
    case MessageRole::developer: return "developer";
    case MessageRole::assistant: return "assistant";
    case MessageRole::tool: return "tool";
  }
  return "user";
}

// One message found by a history search.
struct SearchMessage {
  std::string message_id;
  SourceKind source = SourceKind::codex;
  std::string chat_id;
  MessageRole role = MessageRole::user;
  // The instant the message was written.
  std::chrono::sys_time<std::chrono::nanoseconds> timestamp{};
  std::string text;
  std::optional<std::string> parent_chat_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;
};

// The catalog key of a chat: its source text, "/", and its chat id.
inline std::string catalog_key(SourceKind source, std::string_view chat_id) {
  std::string key(to_string(source));
  key.push_back('/');
  key.append(chat_id);
  return key;
}

}  // namespace norvane::desktop
