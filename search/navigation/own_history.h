#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/parser/source_kind.h"
#include "common/result.h"
#include "search/navigation/navigation_error.h"
#include "search/navigation/transcript_store.h"
#include "search/quickwit_document.h"

namespace norvane::search::navigation {

// What the hiding check of one page of search hits may read, all hits together.
inline constexpr std::uint64_t kHidingBudgetBytes = 8'388'608;

// The hiding check of one page of search hits: what its hits may still read, and what it learnt
// of the page's chats, shared by the page's hits.
class HidingScan {
 public:
  // `page`: the hits whose chats the first lookup of calls covers at once.
  explicit HidingScan(std::span<const QuickwitDocument> page = {});

  std::uint64_t budget = kHidingBudgetBytes;

  // The own calls of one chat: each call id with the start of the record that makes it.
  struct ChatCalls {
    std::vector<QuickwitDocument> candidates;  // records that name one of our tools, not yet read
    std::unordered_map<std::string, std::uint64_t> calls;
  };
  // Every chat of the page (by its revision key prefix); a chat's calls once they were looked up.
  std::map<std::string, std::optional<ChatCalls>, std::less<>> chats;
};

// Whether a search hit is this program's own traffic: a record calling one of its tools, or the
// result of such a call made earlier in the chat. The calls a result may answer are found through
// the index (the chat's records that name one of our tools, for all the page's chats in one
// search), never by reading the chat up to the hit, so a hit costs its own record and the few
// records that make calls. Reads charge `scan.budget`; once it is spent the hit counts as not
// own (shown unchecked), as does a hit whose revision is not available here.
boost::asio::awaitable<Result<bool, NavigationError>> is_history(const TranscriptStore& store,
                                                                 common::parser::SourceKind source,
                                                                 const QuickwitDocument& hit, HidingScan& scan);

}  // namespace norvane::search::navigation
