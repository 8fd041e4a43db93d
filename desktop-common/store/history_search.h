#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common-api/online_records.h"
#include "common/result.h"
#include "desktop-common/store/page_records.h"
#include "desktop-common/store/search_records.h"

namespace norvane::desktop {

// What a panel search covers: every chat, or the listed chats of one project or worktree.
struct AllChatsScope {
  ChatFilter filter = ChatFilter::all;
  friend bool operator==(const AllChatsScope&, const AllChatsScope&) = default;
};
struct ListedChatsScope {
  std::vector<common_api::ChatRef> chats;
  std::optional<std::string> project_id;  // a ProjectId text
  ChatFilter filter = ChatFilter::all;
  friend bool operator==(const ListedChatsScope&, const ListedChatsScope&) = default;
};
using HistorySearchScope = std::variant<AllChatsScope, ListedChatsScope>;

struct HistorySearchOutcome {
  std::vector<common_api::SearchMessage> messages;  // newest first, at most the limit
  std::uint64_t total = 0;                          // every matching message, beyond the limit too
  std::optional<IndexCoverageNotice> local_notice;
  std::optional<RemoteSearchNotice> remote_notice;
};

// The combined local and online full-text search, as the page-query task uses it. The caller
// may drop a running search at any suspension point; that abandons its requests and nothing more.
class HistorySearch {
 public:
  virtual ~HistorySearch() = default;
  // Fails with the error's text.
  virtual boost::asio::awaitable<Result<HistorySearchOutcome, std::string>> search(std::string text,
                                                                                 HistorySearchScope scope,
                                                                                 std::size_t limit) = 0;
};

}  // namespace norvane::desktop
