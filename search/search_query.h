#pragma once

#include <boost/uuid/uuid.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common-api/online_records.h"
#include "common-api/project_id.h"
#include "common/result.h"

// Quickwit query texts of the local message search and the history navigation.
namespace norvane::search {

// Every word of `text` as a `text:"word"` phrase term, joined by " AND ".
std::string text_query(std::string_view text);

// `field:value*` with Quickwit's special characters in the value escaped.
std::string prefix_query(std::string_view field, std::string_view value);

// The message documents matching `text`, restricted to the chats (by their revision key prefix
// under `user`) or the project when any is given. Fails on a blank text.
Result<std::string> project_search_query(std::string_view text, std::span<const common_api::ChatRef> chats,
                                         const boost::uuids::uuid& user,
                                         const std::optional<common_api::ProjectId>& project_id);

}  // namespace norvane::search
