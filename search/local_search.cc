/*
 * Runs one page of a user's local message search and turns the engine's hit documents into
 * messages. search_documents checks the request, builds the query, asks the client for the first
 * page of the user's index, and converts each hit with search_message. search_message reads the
 * source and chat from the document's raw object key and the other fields from the document
 * itself. Hits that share a message id are folded into the first one unless they conflict.
 * SearchError renders its variants as display text, a debug name or a general Error.
 */
#include "search/local_search.h"

#include <boost/uuid/uuid_io.hpp>
#include <fmt/format.h>

#include <chrono>
#include <unordered_map>

#include "common/codec/codec.h"
#include "common/unicode.h"
#include "search/search_query.h"

namespace norvane::search {

namespace {

// Page size when the request gives none.
constexpr std::uint8_t kDefaultLimit = 10;
// Upper bound of the limit; InvalidLimit's text repeats it.
constexpr std::uint8_t kMaxLimit = 20;

// Only these four role strings are known; any other role fails the whole document rather than
// being guessed.
Result<common_api::MessageRole> message_role(std::string_view role) {
  if (role == "user") return common_api::MessageRole::user;
  if (role == "developer") return common_api::MessageRole::developer;
  if (role == "assistant") return common_api::MessageRole::assistant;
  if (role == "tool") return common_api::MessageRole::tool;
  return fail("Quickwit returned an unknown message role");
}

// Every slash splits, so empty pieces are kept: "a//b" gives "a", "", "b", "a/" gives "a", "", and
// an empty text gives one empty piece. search_message relies on this, because a locator with a
// doubled or trailing slash then fails its count of six.
std::vector<std::string_view> split_slashes(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t at = text.find('/', start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Full equality: a second hit of one message must match in every field, lineage and agent
// included.
bool same_message(const common_api::SearchMessage& a, const common_api::SearchMessage& b) {
  return a.message_id == b.message_id && a.chat_id == b.chat_id && a.source == b.source && a.role == b.role &&
         a.timestamp == b.timestamp && a.text == b.text && a.parent_chat_id == b.parent_chat_id &&
         a.agent_path == b.agent_path && a.agent_nickname == b.agent_nickname;
}

// A message id is made from the record alone, so chats that share a record line (a chat copied
// under another id) give one message. An index written before each id was sent once may hold it
// once per such chat: copies from other chats that agree on the record's own fields are that one
// message, and their chat's lineage may differ. Copies of one chat must agree in every field.
bool copy_from_another_chat(const common_api::SearchMessage& kept, const common_api::SearchMessage& copy) {
  return kept.chat_id != copy.chat_id && kept.message_id == copy.message_id && kept.source == copy.source &&
         kept.role == copy.role && kept.timestamp == copy.timestamp && kept.text == copy.text;
}

}  // namespace

std::string SearchError::message() const {
  struct Text {
    std::string operator()(const EmptyQuery&) const { return "query must not be empty"; }
    std::string operator()(const InvalidLimit&) const { return "limit must be between 1 and 20"; }
    std::string operator()(const TooManyChatScopes&) const {
      return "no more than 500 chats can be searched in one request";
    }
    std::string operator()(const Failed& f) const { return f.error.message(); }
  };
  return std::visit(Text{}, variant_);
}

std::string SearchError::debug() const {
  struct Name {
    std::string operator()(const EmptyQuery&) const { return "EmptyQuery"; }
    std::string operator()(const InvalidLimit&) const { return "InvalidLimit"; }
    std::string operator()(const TooManyChatScopes&) const { return "TooManyChatScopes"; }
    std::string operator()(const Failed& f) const { return "Failed(" + f.error.chain() + ")"; }
  };
  return std::visit(Name{}, variant_);
}

Error SearchError::to_error() const {
  // A Failed keeps its wrapped error as is, so its chain survives; the other kinds become an Error
  // carrying their display text.
  if (const auto* failed = std::get_if<Failed>(&variant_)) return failed->error;
  return Error(message());
}

std::optional<common::Timestamp> timestamp_from_millis(std::int64_t millis) {
  using namespace std::chrono;
  // Floor division, so instants before 1970 keep a positive time of day.
  std::int64_t days = millis / 86'400'000;
  // C++ division truncates toward zero. For millis = -1 that gives days = 0 and rest = -1, which
  // the next step turns into days = -1 and rest = 86'399'999, that is 1969-12-31T23:59:59.999Z.
  std::int64_t rest = millis % 86'400'000;
  if (rest < 0) {
    rest += 86'400'000;
    --days;
  }
  // Years 0..9999 lie within ±3.7 million days of 1970.
  if (days < -719'528 || days > 2'932'896) return std::nullopt;
  // The day bound above keeps this conversion in range; the year check below repeats it on the
  // date itself.
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const int year = static_cast<int>(date.year());
  if (!date.ok() || year < 0 || year > 9999) return std::nullopt;
  const auto ms = static_cast<unsigned>(rest % 1000);
  const auto seconds = static_cast<unsigned>(rest / 1000);
  // The text is built and then handed to Timestamp's own parser, so the result is whatever that
  // parser accepts. rest is below 86'400'000, so the hour is always 0 to 23.
  auto parsed = common::Timestamp::parse(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", year,
                                                     static_cast<unsigned>(date.month()),
                                                     static_cast<unsigned>(date.day()), seconds / 3600,
                                                     seconds / 60 % 60, seconds % 60, ms));
  if (!parsed) return std::nullopt;
  return std::move(parsed).value();
}

Result<common_api::SearchMessage> search_message(const boost::uuids::uuid& user, QuickwitDocument document) {
  if (document.kind != "message") return fail("Quickwit returned a non-message document");
  const auto parts = split_slashes(document.raw_object_key);
  if (parts.size() != 6 || parts[1] != "sources" || parts[3] != "chats") {
    return fail("Quickwit returned an invalid revision locator");
  }
  // Compared as text against the user's canonical uuid string, so a hit from another user's prefix
  // is refused.
  if (parts[0] != boost::uuids::to_string(user)) return fail("Quickwit returned a cross-user revision locator");
  const std::string_view file = parts[5];
  // The size check also refuses a file named only ".jsonl".
  if (file.size() <= 6 || file.substr(file.size() - 6) != ".jsonl") {
    return fail("Quickwit returned an invalid revision extension");
  }
  common_api::SearchMessage message;
  auto id = common_api::MessageId::from_str(document.message_id);
  if (!id) return fail(std::string(id.error().message()));
  message.message_id = std::move(id).value();
  auto source = common::parser::parse_source_kind(parts[2]);
  if (!source) return Unexpected(source.error().to_error());
  message.source = *source;
  auto chat = common_api::ChatId::from_str(parts[4]);
  if (!chat) return fail(std::string(chat.error().message()));
  message.chat_id = std::move(chat).value();
  message.role = NORVANE_TRY(message_role(document.role));
  auto timestamp = timestamp_from_millis(document.timestamp);
  if (!timestamp) return fail("Quickwit returned an invalid timestamp");
  message.timestamp = std::move(*timestamp);
  // Absent in the document leaves the message without a parent; present but malformed fails the
  // document.
  if (document.parent_chat_id) {
    auto parent = common_api::ChatId::from_str(*document.parent_chat_id);
    if (!parent) return fail(std::string(parent.error().message()));
    message.parent_chat_id = std::move(parent).value();
  }
  message.text = std::move(document.text);
  message.agent_path = std::move(document.agent_path);
  message.agent_nickname = std::move(document.agent_nickname);
  return message;
}

boost::asio::awaitable<Result<FoundMessages, SearchError>> search_documents(
    QuickwitClient client, boost::uuids::uuid user, common_api::SearchChatsRequest request) {
  using Out = Result<FoundMessages, SearchError>;
  // Every request check happens before any call to the engine.
  if (common::is_blank(request.query)) co_return Out(Unexpected(SearchError(SearchError::EmptyQuery{})));
  // No limit means 10; a limit of 0 or 21 fails with InvalidLimit.
  const std::uint8_t limit = request.limit.value_or(kDefaultLimit);
  if (limit < 1 || limit > kMaxLimit) co_return Out(Unexpected(SearchError(SearchError::InvalidLimit{})));
  if (request.chats.size() > kMaxSearchChats) {
    co_return Out(Unexpected(SearchError(SearchError::TooManyChatScopes{})));
  }
  auto query = project_search_query(request.query, request.chats, user, request.project_id);
  if (!query) co_return Out(Unexpected(SearchError(std::move(query).error())));
  // Offset 0: only the first page is ever asked for.
  auto found = co_await client.search_if_index_exists(user_index_id(user), std::move(query).value(), limit, 0);
  if (!found) co_return Out(Unexpected(SearchError(std::move(found).error())));
  FoundMessages out;
  // The outer result is the transport outcome; an empty inner value means the index does not
  // exist, which answers with no messages and a total of 0.
  if (!found->has_value()) co_return out;
  // num_hits counts every hit, duplicates included, so total can exceed the number of distinct
  // messages.
  out.total = (*found)->num_hits;
  std::vector<common_api::SearchMessage>& messages = out.messages;
  // Maps each message id to its position in messages, so a later hit is compared against the first
  // copy kept.
  std::unordered_map<std::string, std::size_t> seen;
  for (QuickwitDocument& document : (*found)->hits) {
    auto message = search_message(user, std::move(document));
    // One unreadable hit fails the whole page.
    if (!message) co_return Out(Unexpected(SearchError(std::move(message).error())));
    // The first copy is kept. A later copy is dropped if it equals the first or is the same record
    // under another chat; any other difference is a conflict.
    auto [at, inserted] = seen.emplace(message->message_id.str(), messages.size());
    if (inserted) {
      messages.push_back(std::move(message).value());
    } else if (!same_message(messages[at->second], *message) &&
               !copy_from_another_chat(messages[at->second], *message)) {
      co_return Out(Unexpected(SearchError(Error("Quickwit returned conflicting copies of one message"))));
    }
  }
  co_return out;
}

}  // namespace norvane::search
