#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <string>
#include <variant>
#include <vector>

#include "common-api/online_records.h"
#include "common/error.h"
#include "common/timestamp.h"
#include "common/result.h"
#include "search/quickwit_client.h"
#include "search/quickwit_document.h"

namespace norvane::search {

inline constexpr std::size_t kMaxSearchChats = 500;

// Why a local message search failed. `Failed` is transparent: it shows the wrapped error.
class SearchError {
 public:
  struct EmptyQuery {};
  struct InvalidLimit {};
  struct TooManyChatScopes {};
  struct Failed {
    Error error;
  };
  using Variant = std::variant<EmptyQuery, InvalidLimit, TooManyChatScopes, Failed>;

  SearchError(Variant variant) : variant_(std::move(variant)) {}  // NOLINT(google-explicit-constructor)
  SearchError(Error error) : variant_(Failed{std::move(error)}) {}  // NOLINT(google-explicit-constructor)

  const Variant& variant() const { return variant_; }
  // "query must not be empty", "limit must be between 1 and 20", "no more than 500 chats can be
  // searched in one request", or the wrapped error's own text.
  std::string message() const;
  // The variant name, with the wrapped error in parentheses for `Failed`.
  std::string debug() const;
  // As a general error whose chain starts with the display text.
  Error to_error() const;

 private:
  Variant variant_;
};

// One page of a message search and how many messages match in all.
struct FoundMessages {
  std::vector<common_api::SearchMessage> messages;
  std::uint64_t total = 0;  // the engine's count of every matching message, not only this page's
};

// One page (at most the request's limit, 10 by default) of the user's messages that match the
// request, in the engine's relevance order, with the engine's count of all of them. A missing
// index gives no messages.
boost::asio::awaitable<Result<FoundMessages, SearchError>> search_documents(
    QuickwitClient client, boost::uuids::uuid user, common_api::SearchChatsRequest request);

// A hit document as a message of `user`, refusing documents of other users and documents that
// are not messages.
Result<common_api::SearchMessage> search_message(const boost::uuids::uuid& user, QuickwitDocument document);

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of milliseconds since 1970, or none outside the years 0 to 9999.
std::optional<common::Timestamp> timestamp_from_millis(std::int64_t millis);

}  // namespace norvane::search
