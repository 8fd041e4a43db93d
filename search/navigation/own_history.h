#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>

#include "common/parser/source_kind.h"
#include "common/result.h"
#include "search/navigation/navigation_error.h"
#include "search/navigation/transcript_store.h"
#include "search/quickwit_document.h"

namespace norvane::search::navigation {

// What the hiding check of one page of search hits may read, all hits together.
inline constexpr std::uint64_t kHidingBudgetBytes = 8'388'608;

// Whether a search hit is this program's own traffic: a record calling one of its tools, or the
// result of such a call made earlier in the chat. Reads charge `budget`; once it is spent the hit
// counts as not own (shown unchecked), as does a hit whose revision is not available here.
boost::asio::awaitable<Result<bool, NavigationError>> is_history(const TranscriptStore& store,
                                                                 common::parser::SourceKind source,
                                                                 const QuickwitDocument& hit, std::uint64_t& budget);

}  // namespace norvane::search::navigation
