#include "ui/records/pages.h"

#include <algorithm>
#include <limits>

#include "ui/records/formatting.h"

namespace norvane::ui {

std::string_view label(ChatFilter filter) {
  switch (filter) {
    case ChatFilter::all: return "All";
    case ChatFilter::local: return "On this computer";
    case ChatFilter::uploaded: return "Uploaded";
  }
  return "";
}

std::optional<std::string> ChatWorktree::short_id() const {
  std::vector<std::string_view> parts = path_pieces(id);
  auto it = std::find(parts.begin(), parts.end(), "worktrees");
  if (it == parts.end() || it + 1 == parts.end()) return std::nullopt;
  return std::string(*(it + 1));
}

ChatProjectGroup make_group(const ChatProjectEntry& entry) {
  ChatProjectGroup group;
  group.id = entry.id;
  const auto* known = std::get_if<KnownName>(&entry.name);
  group.name = known != nullptr ? known->value : "Project unavailable";
  group.chat_count = entry.chats;
  for (const ProjectWorktreeEntry& w : entry.worktrees) group.worktrees.push_back({w.id, w.chats, w.location, w.branch});
  return group;
}

Paging Paging::of(std::int64_t page, std::int64_t items, std::int64_t size) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t s = std::max<std::int64_t>(size, 1);
  // ⌈n ÷ s⌉ without the overflow of (n + s − 1) ÷ s.
  const std::int64_t exact = items <= 0 ? 0 : (items - 1) / s + 1;
  const std::int64_t last = std::max<std::int64_t>(exact - 1, 0);
  const std::int64_t p = std::max<std::int64_t>(page, 0);
  Paging out;
  out.page_count = std::max<std::int64_t>(exact, 1);
  out.shown_page = p == kMax ? kMax : p + 1;
  out.shown_count = std::max(out.page_count, out.shown_page);
  out.previous_enabled = page >= 1;
  out.previous_page = std::max<std::int64_t>(page - (page > std::numeric_limits<std::int64_t>::min() ? 1 : 0), 0);
  out.next_enabled = p < out.page_count - 1;
  out.next_page = std::min(p == kMax ? kMax : p + 1, last);
  return out;
}

std::string Paging::label() const {
  return "Page " + std::to_string(shown_page) + " of " + format_count(shown_count);
}

}  // namespace norvane::ui
