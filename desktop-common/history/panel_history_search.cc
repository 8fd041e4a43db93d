/*
 * Implements the panel's history search by running each request against the account's local index,
 * the online service, or both at once, then merging the copies and sorting them newest first.
 * requests() splits a chat selection into slices, and each slice's answers are collected in order.
 * merge_messages folds copies of one message id together. When a local index is configured,
 * remote_notice_for turns some online failures into notices so local results still return. One
 * online deadline is computed per search and shared by all slices.
 */
#include "desktop-common/history/panel_history_search.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <limits>

#include "async/time.h"
#include "common/unicode.h"
#include "desktop-common/history/search_error.h"

namespace norvane::desktop {

namespace {

using common_api::SearchChatsRequest;
using common_api::SearchMessage;
using Clock = std::chrono::steady_clock;
using OnlineAnswer = Result<Result<common_api::SearchMessagesResponse, DesktopError>, async::Elapsed>;
using LocalAnswer = Result<search::FoundMessages, search::SearchError>;

// Later instant first, then later nanoseconds; equal instants fall back to ascending id text, so
// two messages at one instant with ids "a" and "b" always give "a" before "b".
bool newer_first(const SearchMessage& a, const SearchMessage& b) {
  const auto x = a.timestamp.utc_instant();
  const auto y = b.timestamp.utc_instant();
  if (x.seconds != y.seconds) return x.seconds > y.seconds;
  if (x.nanoseconds != y.nanoseconds) return x.nanoseconds > y.nanoseconds;
  return a.message_id.str() < b.message_id.str();
}

// Compares only the UTC instant, so timestamps that differ otherwise but name the same moment
// count as one.
bool same_instant(const common::Timestamp& a, const common::Timestamp& b) {
  const auto x = a.utc_instant();
  const auto y = b.utc_instant();
  return x.seconds == y.seconds && x.nanoseconds == y.nanoseconds;
}

// Fills a field missing in `kept` from `copy`; false when both hold different values.
template <typename T>
bool take_missing(std::optional<T>& kept, const std::optional<T>& copy) {
  // An empty copy changes nothing, an empty kept takes the copy, and two present values must be
  // equal: kept 3 and copy 3 agree, kept 3 and copy 4 conflict.
  if (!copy) return true;
  if (!kept) {
    kept = copy;
    return true;
  }
  return *kept == *copy;
}

class PanelHistorySearch final : public HistorySearch {
 public:
  PanelHistorySearch(NorvaneClient client, std::filesystem::path state_path, std::optional<LocalIndex> local_index,
                     Clock::duration online_deadline)
      : client_(std::move(client)),
        state_path_(std::make_shared<const std::filesystem::path>(std::move(state_path))),
        local_index_(std::move(local_index)),
        online_deadline_(online_deadline) {}

  boost::asio::awaitable<Result<HistorySearchOutcome, std::string>> search(std::string text, HistorySearchScope scope,
                                                                         std::size_t limit) override {
    using Out = Result<HistorySearchOutcome, std::string>;
    // Both checks run before any index lookup or network request.
    if (common::is_blank(text)) co_return Out(Unexpected(std::string("query must not be empty")));
    if (limit < 1 || limit > 20) co_return Out(Unexpected(std::string("limit must be between 1 and 20")));
    // Every scope alternative carries a filter, so visiting reads it whichever scope was given.
    const ChatFilter filter = std::visit([](const auto& s) { return s.filter; }, scope);

    HistorySearchOutcome outcome;
    std::optional<LocalIndex> local;
    // A local side exists only when the filter admits local chats and an index is configured; a
    // failure to resolve the account ends the search.
    if (filter != ChatFilter::uploaded && local_index_) {
      auto resolved = co_await local_index_->for_client(client_, *state_path_);
      if (!resolved) co_return Out(Unexpected("Local account lookup failed: " + resolved.error().chain()));
      local = std::move(resolved).value();
      outcome.local_notice = local->freshness_notice();
    }
    // Later slices get whatever time is left: with the 3 s default, a first slice that takes 2 s
    // leaves 1 s for the rest.
    const Clock::time_point deadline = Clock::now() + online_deadline_;

    std::vector<SearchMessage> collected;
    std::uint64_t local_total = 0;  // the slices cover different chats, so their counts add up
    for (SearchChatsRequest& request : requests(text, static_cast<std::uint8_t>(limit), scope)) {
      std::optional<LocalAnswer> local_answer;
      std::optional<OnlineAnswer> online_answer;
      // With the local filter and no index, neither side runs and the search returns no messages.
      if (filter == ChatFilter::local) {
        if (local) local_answer = co_await local->search_request(std::move(request));
      } else if (local) {
        using namespace boost::asio::experimental::awaitable_operators;
        // Both sides consume their request by move, so the local side takes a copy.
        SearchChatsRequest copy = request;
        // Runs both searches concurrently and resumes once both have finished.
        auto [found, answered] = co_await (local->search_request(std::move(copy)) && online(std::move(request), deadline));
        local_answer = std::move(found);
        online_answer = std::move(answered);
      } else {
        online_answer = co_await online(std::move(request), deadline);
      }

      if (local_answer) {
        // A local failure ends the whole search, unlike online failures, which may become notices.
        if (!*local_answer) co_return Out(Unexpected("Local search failed: " + local_answer->error().to_error().chain()));
        local_total += (**local_answer).total;
        for (SearchMessage& message : (**local_answer).messages) collected.push_back(std::move(message));
      }
      if (online_answer) {
        // The outer error means the deadline passed. Without a local index nothing else can
        // answer, so it becomes an error.
        if (!*online_answer) {
          if (!local_index_) co_return Out(Unexpected(std::string("Remote search timed out.")));
          outcome.remote_notice = RemoteSearchNotice::timed_out;
        } else if (!**online_answer) {
          const DesktopError& error = (*online_answer)->error();
          std::optional<RemoteSearchNotice> notice = remote_notice_for(error);
          // When several slices fail, the notice from the last failing slice is the one kept.
          if (!notice || !local_index_) co_return Out(Unexpected(tool_error(error)));
          outcome.remote_notice = notice;
        } else {
          for (SearchMessage& message : (**online_answer)->messages) collected.push_back(std::move(message));
        }
      }
    }
    // Merged with no limit, so the total below sees every distinct message before the page is cut.
    auto merged = merge_messages(std::move(collected), std::numeric_limits<std::size_t>::max());
    if (!merged) co_return Out(Unexpected(std::move(merged).error()));
    outcome.messages = std::move(merged).value();
    // The online side counts nothing beyond its page: the local count, unless the pages together
    // already show more.
    outcome.total = std::max<std::uint64_t>(local_total, outcome.messages.size());
    if (outcome.messages.size() > limit) outcome.messages.resize(limit);
    co_return outcome;
  }

 private:
  // The online search of one request, given up at the search's deadline.
  boost::asio::awaitable<OnlineAnswer> online(SearchChatsRequest request, Clock::time_point deadline) const {
    co_return co_await until_deadline(deadline, client_.search_chats(std::move(request)));
  }

  NorvaneClient client_;
  std::shared_ptr<const std::filesystem::path> state_path_;
  std::optional<LocalIndex> local_index_;
  Clock::duration online_deadline_;
};

}  // namespace

std::shared_ptr<HistorySearch> make_history_search(NorvaneClient client, std::filesystem::path state_path,
                                                   std::optional<LocalIndex> local_index,
                                                   Clock::duration online_deadline) {
  return std::make_shared<PanelHistorySearch>(std::move(client), std::move(state_path), std::move(local_index),
                                              online_deadline);
}

// Connect and timeout failures and 5xx responses become connection_failed, while no session
// becomes signed_out. Anything else returns none, which the caller turns into an error.
std::optional<RemoteSearchNotice> remote_notice_for(const DesktopError& error) {
  switch (error.kind()) {
    case DesktopError::Kind::request: {
      const auto failure = error.request_failure();
      if (failure == RequestFailure::connect || failure == RequestFailure::timeout) {
        return RemoteSearchNotice::connection_failed;
      }
      return std::nullopt;
    }
    case DesktopError::Kind::response:
      if (error.status() && *error.status() >= 500 && *error.status() <= 599) return RemoteSearchNotice::connection_failed;
      return std::nullopt;
    case DesktopError::Kind::not_logged_in:
    // Without a reachable credential store (no Secret Service on this computer) no session can be
    // read: the online half is as good as signed out, and the local half still answers.
    case DesktopError::Kind::credential_store:
      return RemoteSearchNotice::signed_out;
    default:
      return std::nullopt;
  }
}

// A scope without a chat list gives one request. With a list, chats go in slices of
// kMaxSearchChats: at 500, 1200 chats make slices 0-500, 500-1000 and 1000-1200, and only the
// first carries the project id.
std::vector<SearchChatsRequest> requests(const std::string& text, std::uint8_t limit, const HistorySearchScope& scope) {
  std::vector<SearchChatsRequest> out;
  auto request = [&] {
    SearchChatsRequest r;
    r.query = text;
    r.limit = limit;
    return r;
  };
  const auto* selection = std::get_if<ListedChatsScope>(&scope);
  if (selection == nullptr) return {request()};
  std::optional<common_api::ProjectId> project;
  if (selection->project_id) {
    // The store writes project ids it read as such; a text that is none widens nothing.
    if (auto parsed = common_api::ProjectId::from_str(*selection->project_id)) project = std::move(parsed).value();
  }
  if (selection->chats.empty()) {
    // An empty selection with a project searches that whole project in one request.
    if (!project) return {};
    SearchChatsRequest only = request();
    only.project_id = project;
    return {std::move(only)};
  }
  for (std::size_t start = 0; start < selection->chats.size(); start += search::kMaxSearchChats) {
    SearchChatsRequest slice = request();
    const std::size_t end = std::min(selection->chats.size(), start + search::kMaxSearchChats);
    slice.chats.assign(selection->chats.begin() + static_cast<std::ptrdiff_t>(start),
                       selection->chats.begin() + static_cast<std::ptrdiff_t>(end));
    if (start == 0) slice.project_id = project;
    out.push_back(std::move(slice));
  }
  return out;
}

Result<std::vector<SearchMessage>, std::string> merge_messages(std::vector<SearchMessage> messages, std::size_t limit) {
  // The stable sort keeps copies of one id adjacent and in arrival order, so the first collected
  // copy is the one kept.
  std::stable_sort(messages.begin(), messages.end(), [](const SearchMessage& a, const SearchMessage& b) {
    return a.message_id.str() < b.message_id.str();
  });
  std::vector<SearchMessage> merged;
  for (SearchMessage& message : messages) {
    if (merged.empty() || merged.back().message_id != message.message_id) {
      merged.push_back(std::move(message));
      continue;
    }
    SearchMessage& kept = merged.back();
    // Source, role, instant and text must all match for two entries to count as one record.
    const bool same_record = kept.source == message.source && kept.role == message.role &&
                             same_instant(kept.timestamp, message.timestamp) && kept.text == message.text;
    // Chats that share a record line (a chat copied under another id) share its message id; the
    // copy found in another chat is the same message, and that chat's lineage is its own.
    if (same_record && kept.chat_id != message.chat_id) continue;
    // A copy in the same chat must agree on everything and may fill the kept copy's missing
    // lineage fields; any disagreement fails the whole merge.
    const bool agree = same_record && kept.chat_id == message.chat_id &&
                       take_missing(kept.parent_chat_id, message.parent_chat_id) &&
                       take_missing(kept.agent_path, message.agent_path) &&
                       take_missing(kept.agent_nickname, message.agent_nickname);
    if (!agree) return Unexpected("Search returned conflicting copies of message " + message.message_id.str());
  }
  // The final order and limit are applied only after all duplicates are folded.
  std::sort(merged.begin(), merged.end(), newer_first);
  if (merged.size() > limit) merged.resize(limit);
  return merged;
}

}  // namespace norvane::desktop
