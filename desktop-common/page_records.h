#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/chat_entry.h"

namespace norvane::desktop {

// Rows per page of every paged list.
inline constexpr std::uint64_t kPageSize = 20;

enum class ChatFilter : std::uint8_t { all, local, uploaded };
inline constexpr std::array<std::string_view, 3> kChatFilterNames{"all", "local", "uploaded"};

// Why the pass that answered a page's newest request failed.
struct PageFailure {
  std::string diagnostic;
  friend bool operator==(const PageFailure&, const PageFailure&) = default;
};

// The state of one paged list as the snapshot shows it.
struct PageState {
  std::uint64_t number = 0;
  std::uint64_t size = kPageSize;
  std::uint64_t total = 0;
  bool loading = true;
  std::uint64_t request_id = 0;
  std::string query;
  ChatFilter filter = ChatFilter::all;
  std::optional<std::string> project_id;
  std::optional<PageFailure> error;

  // Where nothing has been asked yet: page 0 of 20, loading, no query, filter "all".
  static PageState starting() { return {}; }
  friend bool operator==(const PageState&, const PageState&) = default;
};

struct RelatedPageState {
  std::uint64_t number = 0;
  std::uint64_t size = kPageSize;
  std::uint64_t total = 0;
  friend bool operator==(const RelatedPageState&, const RelatedPageState&) = default;
};

// The selected chat's parent and one page of its subagent chats.
struct RelatedChats {
  std::optional<ChatEntry> parent;
  std::vector<ChatEntry> chats;
  RelatedPageState page;
  friend bool operator==(const RelatedChats&, const RelatedChats&) = default;
};

std::string_view to_string(ChatFilter value);

void append_json(std::string& out, ChatFilter value);
void append_json(std::string& out, const PageState& page);
Status append_json(std::string& out, const RelatedChats& related);

// The same reader serves the snapshot's pages and the filter of a chat page command.
Result<ChatFilter> read_chat_filter(const common::json::Value& value);
Result<PageState> read_page_state(const common::json::Value& value);
Result<RelatedChats> read_related_chats(const common::json::Value& value);

}  // namespace norvane::desktop
