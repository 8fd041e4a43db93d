#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common-api/navigation.h"
#include "common/result.h"

namespace norvane::search::navigation {

// A history search walks the request's chats in batches of this many.
inline constexpr std::size_t kSearchBatchChats = 500;

// The engine query of batch `batch` of a history search: the batch's chats (and, in batch 0, the
// project), later batches leaving the project's messages out, narrowed to one chat by a path.
Result<std::string> search_scope(const boost::uuids::uuid& user, const common_api::HistorySearchRequest& request,
                                 std::uint64_t batch);

}  // namespace norvane::search::navigation
