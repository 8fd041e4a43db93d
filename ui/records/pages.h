#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "ui/records/chat.h"

// Paged lists, related chats, search hits and project entries, and the paging rules of the
// panel's page controls.
namespace norvane::ui {

namespace c = common::codec;

enum class ChatFilter : std::uint8_t { all, local, uploaded };
constexpr auto codec_schema(c::Type<ChatFilter>) { return c::strings<ChatFilter>({"all", "local", "uploaded"}); }
inline constexpr std::array<ChatFilter, 3> kChatFilters{ChatFilter::all, ChatFilter::local, ChatFilter::uploaded};
std::string_view label(ChatFilter filter);  // "All", "On this computer", "Uploaded"

struct QueryFailed {
  std::string diagnostic;
  friend bool operator==(const QueryFailed&, const QueryFailed&) = default;
};
constexpr auto codec_schema(c::Type<QueryFailed>) {
  return c::record<QueryFailed>("QueryFailed", c::open, c::required("diagnostic", &QueryFailed::diagnostic));
}
struct PageFailure : std::variant<QueryFailed> {
  using variant::variant;
  const std::string& diagnostic() const { return std::get<0>(*this).diagnostic; }
};
constexpr auto codec_schema(c::Type<PageFailure>) { return c::tagged<PageFailure>("PageFailure", "kind", {"query_failed"}); }

struct PageState {
  std::int64_t number = 0;
  std::int64_t size = 20;
  std::int64_t total = 0;
  bool loading = false;
  std::uint64_t request_id = 0;
  std::string query;
  ChatFilter filter = ChatFilter::all;
  std::optional<std::string> project_id;
  std::optional<PageFailure> error;
  // A text search's count of every message hit, beyond the one page of hits `total` counts; none
  // from a service that does not send it.
  std::optional<std::int64_t> total_hits;
  friend bool operator==(const PageState&, const PageState&) = default;
};
constexpr auto codec_schema(c::Type<PageState>) {
  return c::record<PageState>(
      "PageState", c::open, c::required("number", &PageState::number), c::required("size", &PageState::size),
      c::required("total", &PageState::total), c::required("loading", &PageState::loading),
      c::required("request_id", &PageState::request_id), c::required("query", &PageState::query),
      c::required("filter", &PageState::filter), c::omitted_when_none("project_id", &PageState::project_id),
      c::omitted_when_none("error", &PageState::error), c::omitted_when_none("total_hits", &PageState::total_hits));
}

struct RelatedPageState {
  std::int64_t number = 0;
  std::int64_t size = 20;
  std::int64_t total = 0;
  friend bool operator==(const RelatedPageState&, const RelatedPageState&) = default;
};
constexpr auto codec_schema(c::Type<RelatedPageState>) {
  return c::record<RelatedPageState>("RelatedPageState", c::open, c::required("number", &RelatedPageState::number),
                                     c::required("size", &RelatedPageState::size),
                                     c::required("total", &RelatedPageState::total));
}

struct RelatedChats {
  std::optional<Chat> parent;
  std::vector<Chat> chats;
  RelatedPageState page;
  friend bool operator==(const RelatedChats&, const RelatedChats&) = default;
};
constexpr auto codec_schema(c::Type<RelatedChats>) {
  return c::record<RelatedChats>("RelatedChats", c::open, c::omitted_when_none("parent", &RelatedChats::parent),
                                 c::required("chats", &RelatedChats::chats), c::required("page", &RelatedChats::page));
}

struct ChatSearchResult {
  std::string id;
  Chat chat;
  std::string role;
  std::string timestamp;
  std::string text;
  friend bool operator==(const ChatSearchResult&, const ChatSearchResult&) = default;
};
constexpr auto codec_schema(c::Type<ChatSearchResult>) {
  return c::record<ChatSearchResult>("ChatSearchResult", c::open, c::required("id", &ChatSearchResult::id),
                                     c::required("chat", &ChatSearchResult::chat),
                                     c::required("role", &ChatSearchResult::role),
                                     c::required("timestamp", &ChatSearchResult::timestamp),
                                     c::required("text", &ChatSearchResult::text));
}

struct KnownName {
  std::string value;
  friend bool operator==(const KnownName&, const KnownName&) = default;
};
struct UnknownName {
  friend bool operator==(const UnknownName&, const UnknownName&) = default;
};
constexpr auto codec_schema(c::Type<KnownName>) {
  return c::record<KnownName>("KnownName", c::open, c::required("value", &KnownName::value));
}
constexpr auto codec_schema(c::Type<UnknownName>) { return c::record<UnknownName>("UnknownName", c::open); }
struct ProjectName : std::variant<KnownName, UnknownName> {
  using variant::variant;
};
constexpr auto codec_schema(c::Type<ProjectName>) { return c::tagged<ProjectName>("ProjectName", "kind", {"known", "unavailable"}); }

struct ProjectWorktreeEntry {
  std::string id;
  std::int64_t chats = 0;
  std::string location;
  std::optional<std::string> branch;
  friend bool operator==(const ProjectWorktreeEntry&, const ProjectWorktreeEntry&) = default;
};
constexpr auto codec_schema(c::Type<ProjectWorktreeEntry>) {
  return c::record<ProjectWorktreeEntry>(
      "ProjectWorktreeEntry", c::open, c::required("id", &ProjectWorktreeEntry::id),
      c::required("chats", &ProjectWorktreeEntry::chats), c::required("location", &ProjectWorktreeEntry::location),
      c::omitted_when_none("branch", &ProjectWorktreeEntry::branch));
}

struct ChatProjectEntry {
  std::string id;
  ProjectName name;
  std::int64_t chats = 0;
  std::vector<ProjectWorktreeEntry> worktrees;
  friend bool operator==(const ChatProjectEntry&, const ChatProjectEntry&) = default;
};
constexpr auto codec_schema(c::Type<ChatProjectEntry>) {
  return c::record<ChatProjectEntry>("ChatProjectEntry", c::open, c::required("id", &ChatProjectEntry::id),
                                     c::required("name", &ChatProjectEntry::name),
                                     c::required("chats", &ChatProjectEntry::chats),
                                     c::required("worktrees", &ChatProjectEntry::worktrees));
}

// What the model hands the panel for the project list; never read from a line.
struct ChatWorktree {
  std::string id;
  std::int64_t chat_count = 0;
  std::string location;
  std::optional<std::string> branch;
  // The folder name under an agent's "worktrees" folder (…/worktrees/a1b2/app gives a1b2).
  std::optional<std::string> short_id() const;
  friend bool operator==(const ChatWorktree&, const ChatWorktree&) = default;
};
struct ChatProjectGroup {
  std::string id;
  std::string name;
  std::int64_t chat_count = 0;
  std::vector<ChatWorktree> worktrees;
  friend bool operator==(const ChatProjectGroup&, const ChatProjectGroup&) = default;
};
ChatProjectGroup make_group(const ChatProjectEntry& entry);

// The paging rules of the page controls: page p from 0, n items, s per page. Safe for every Int:
// a page size below 1 counts as 1, and nothing overflows.
struct Paging {
  std::int64_t page_count = 1;   // at least 1
  std::int64_t shown_page = 1;   // max(p, 0) + 1
  std::int64_t shown_count = 1;  // max(page_count, shown_page)
  bool previous_enabled = false;
  bool next_enabled = false;
  std::int64_t previous_page = 0;
  std::int64_t next_page = 0;

  static Paging of(std::int64_t page, std::int64_t items, std::int64_t size);
  std::string label() const;  // "Page 1000 of 1,234"
  friend bool operator==(const Paging&, const Paging&) = default;
};

}  // namespace norvane::ui
