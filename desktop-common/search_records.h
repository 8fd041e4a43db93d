#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common-api/online_records.h"
#include "common/json/value.h"
#include "common/result.h"
#include "common/timestamp.h"
#include "desktop-common/chat_entry.h"
#include "desktop-common/persistent_map.h"

namespace norvane::desktop {

// One found message with the row of the chat that holds it.
struct ChatSearchResult {
  std::string id;  // the message id
  ChatEntry chat;
  std::string role;
  std::string timestamp;  // RFC 3339 in UTC, see `format_utc_timestamp`
  std::string text;
  friend bool operator==(const ChatSearchResult&, const ChatSearchResult&) = default;
};

// Why the local index may be incomplete.
enum class IndexCoverageKind : std::uint8_t { errors, deferred, first_pass_running, not_checked, stale };
inline constexpr std::array<std::string_view, 5> kIndexCoverageKinds{"errors", "deferred", "first_pass_running",
                                                                    "not_checked", "stale"};
struct IndexCoverageNotice {
  IndexCoverageKind kind = IndexCoverageKind::not_checked;
  // The count of errors or deferred files, or the minutes since the last pass (stale); unused
  // by the other kinds and ignored by equality there.
  std::uint64_t count = 0;
  friend bool operator==(const IndexCoverageNotice& a, const IndexCoverageNotice& b);
};

// Why the online half of a search gave no results.
enum class RemoteSearchNotice : std::uint8_t { signed_out, connection_failed, timed_out };
inline constexpr std::array<std::string_view, 3> kRemoteSearchNoticeKinds{"signed_out", "connection_failed",
                                                                         "timed_out"};

struct SearchNotice {
  enum class Kind : std::uint8_t { local_index, remote_unavailable };
  Kind kind = Kind::local_index;
  IndexCoverageNotice local;      // local_index
  RemoteSearchNotice remote = RemoteSearchNotice::signed_out;  // remote_unavailable

  static SearchNotice local_index(IndexCoverageNotice notice) {
    SearchNotice out;
    out.local = notice;
    return out;
  }
  static SearchNotice remote_unavailable(RemoteSearchNotice notice) {
    SearchNotice out;
    out.kind = Kind::remote_unavailable;
    out.remote = notice;
    return out;
  }
  friend bool operator==(const SearchNotice& a, const SearchNotice& b);
};

using CatalogMap = PersistentMap<std::string, ChatEntry>;

// One result row per found message, in their order: the catalog's row of the message's chat,
// or a row made from the message itself when the catalog does not hold the chat.
std::vector<ChatSearchResult> chat_search_rows(std::vector<common_api::SearchMessage> messages,
                                               const CatalogMap& catalog);

// "YYYY-MM-DDTHH:MM:SS+00:00" with a fraction of 3, 6 or 9 digits (the fewest that keep every
// non-zero digit), left out when the time has no fraction.
std::string format_utc_timestamp(const common::Timestamp& time);

Status append_json(std::string& out, const ChatSearchResult& result);
void append_json(std::string& out, const IndexCoverageNotice& notice);
void append_json(std::string& out, RemoteSearchNotice notice);
void append_json(std::string& out, const SearchNotice& notice);

Result<ChatSearchResult> read_chat_search_result(const common::json::Value& value);
Result<SearchNotice> read_search_notice(const common::json::Value& value);
Result<RemoteSearchNotice> read_remote_search_notice(const common::json::Value& value);

}  // namespace norvane::desktop
