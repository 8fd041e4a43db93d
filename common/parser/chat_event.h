#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/parser/parsed_message.h"

namespace norvane::common::parser {

// A chat's place in a tree of Codex sub-agent threads; all absent for a Claude Code chat.
struct ChatLineage {
  std::optional<std::string> parent_thread_id;
  std::optional<std::string> agent_path;
  std::optional<std::string> agent_nickname;

  bool empty() const { return !parent_thread_id && !agent_path && !agent_nickname; }
  friend bool operator==(const ChatLineage&, const ChatLineage&) = default;
};

// What one line of a chat file says, in the order of the file's lines.
struct ChatEvent {
  // A title the chat file carries: a Claude Code "ai-title" (ai_generated) or "custom-title".
  struct Title {
    std::string text;
    bool ai_generated = false;
    friend bool operator==(const Title&, const Title&) = default;
  };
  // The text of a user request, as written.
  struct UserRequest {
    std::string text;
    friend bool operator==(const UserRequest&, const UserRequest&) = default;
  };
  // The line holds a record of the conversation itself.
  struct Conversation {
    friend bool operator==(const Conversation&, const Conversation&) = default;
  };
  // The repository URL of a Codex session record, as written.
  struct RepositoryUrl {
    std::string url;
    friend bool operator==(const RepositoryUrl&, const RepositoryUrl&) = default;
  };
  // Lineage found in the line, with at least one field present.
  struct Lineage {
    ChatLineage lineage;
    friend bool operator==(const Lineage&, const Lineage&) = default;
  };
  struct Message {
    ParsedMessage message;
    friend bool operator==(const Message&, const Message&) = default;
  };

  std::variant<Title, UserRequest, Conversation, RepositoryUrl, Lineage, Message> value;

  friend bool operator==(const ChatEvent&, const ChatEvent&) = default;
};

}  // namespace norvane::common::parser
