#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/model/chat_entry.h"

namespace norvane::desktop {

// Rows per page of every paged list.
inline constexpr std::uint64_t kPageSize = 20;

enum class ChatFilter : std::uint8_t { all, local, uploaded };
inline constexpr std::array<std::string_view, 3> kChatFilterNames{"all", "local", "uploaded"};

// Why the pass that answered a page's newest request failed; "query_failed" is its only kind.
enum class PageFailureKind : std::uint8_t { query_failed };
struct PageFailure {
  std::string diagnostic;
  PageFailureKind kind = PageFailureKind::query_failed;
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
  // A text search's count of every message hit; `total` counts the hits the page shows (one page).
  std::optional<std::uint64_t> total_hits;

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

constexpr auto codec_schema(codec::Type<ChatFilter>) { return codec::strings<ChatFilter>(kChatFilterNames); }
constexpr auto codec_schema(codec::Type<PageFailureKind>) { return codec::strings<PageFailureKind>({"query_failed"}); }

constexpr auto codec_schema(codec::Type<PageFailure>) {
  using F = PageFailure;
  return codec::selected<F>(
      "internally tagged enum PageFailure", "kind", &F::kind, [](PageFailureKind) -> std::size_t { return 0; },
      codec::fields<F>(codec::required("diagnostic", &F::diagnostic)));
}
constexpr auto codec_schema(codec::Type<PageState>) {
  using P = PageState;
  return codec::record<P>("struct PageState", codec::open, codec::required("number", &P::number),
                          codec::required("size", &P::size), codec::required("total", &P::total),
                          codec::required("loading", &P::loading), codec::required("request_id", &P::request_id),
                          codec::required("query", &P::query), codec::required("filter", &P::filter),
                          codec::null_when_none("project_id", &P::project_id),
                          codec::null_when_none("error", &P::error),
                          codec::omitted_when_none("total_hits", &P::total_hits))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<RelatedPageState>) {
  using P = RelatedPageState;
  return codec::record<P>("struct RelatedPageState", codec::open, codec::required("number", &P::number),
                          codec::required("size", &P::size), codec::required("total", &P::total))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<RelatedChats>) {
  using R = RelatedChats;
  return codec::record<R>("struct RelatedChats", codec::open, codec::null_when_none("parent", &R::parent),
                          codec::required("chats", &R::chats), codec::required("page", &R::page))
      .objects_only();
}

std::string_view to_string(ChatFilter value);

void append_json(std::string& out, ChatFilter value);
void append_json(std::string& out, const PageState& page);
Status append_json(std::string& out, const RelatedChats& related);

// The same reader serves the snapshot's pages and the filter of a chat page command.
Result<ChatFilter> read_chat_filter(const common::json::Value& value);
Result<PageState> read_page_state(const common::json::Value& value);
Result<RelatedChats> read_related_chats(const common::json::Value& value);

}  // namespace norvane::desktop
