#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/time.h"
#include "common-api/online_records.h"
#include "common/result.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/store/history_search.h"

// The panel's history search: the local index of the current account and the online copies at
// once, merged newest first.
namespace norvane::desktop {

inline constexpr std::chrono::seconds kOnlineSearchDeadline{3};

// Without a local index there is no local side, and online failures are errors instead of
// notices. The online side of one search has one deadline, shared by all its requests.
std::shared_ptr<HistorySearch> make_history_search(NorvaneClient client, std::filesystem::path state_path,
                                                   std::optional<LocalIndex> local_index,
                                                   std::chrono::steady_clock::duration online_deadline =
                                                       kOnlineSearchDeadline);

// The notice an online search failure becomes beside local results (the service unreachable or
// failing, nobody signed in, or no credential store to read a session from); none when the failure
// must end the search.
std::optional<RemoteSearchNotice> remote_notice_for(const DesktopError& error);

// An online call given up at `deadline`. A call cancelled there may still end with an error of its
// own (the aborted read); that counts as the deadline too.
template <typename T>
boost::asio::awaitable<Result<Result<T, DesktopError>, async::Elapsed>> until_deadline(
    std::chrono::steady_clock::time_point deadline, boost::asio::awaitable<Result<T, DesktopError>> call) {
  using Clock = std::chrono::steady_clock;
  const Clock::duration left = std::max(Clock::duration::zero(), deadline - Clock::now());
  auto answer = co_await async::timeout(left, std::move(call));
  if (answer && !*answer && Clock::now() >= deadline) co_return Unexpected(async::Elapsed{});
  co_return answer;
}

// The requests of one search: one for all chats, else the listed chats in slices of 500, the
// project id only on the first; none for an empty selection without a project.
std::vector<common_api::SearchChatsRequest> requests(const std::string& text, std::uint8_t limit,
                                                     const HistorySearchScope& scope);

// One entry per message id (copies must agree; a field missing in one copy is taken from the
// other), newest first, equal times by id, at most `limit`.
Result<std::vector<common_api::SearchMessage>, std::string> merge_messages(
    std::vector<common_api::SearchMessage> messages, std::size_t limit);

}  // namespace norvane::desktop
