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
#include "desktop-common/model/chat_entry.h"
#include "desktop-common/store/persistent_map.h"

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

constexpr auto codec_schema(codec::Type<ChatSearchResult>) {
  using R = ChatSearchResult;
  return codec::record<R>("struct ChatSearchResult", codec::open, codec::required("id", &R::id),
                          codec::required("chat", &R::chat), codec::required("role", &R::role),
                          codec::required("timestamp", &R::timestamp), codec::required("text", &R::text))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<IndexCoverageKind>) {
  return codec::strings<IndexCoverageKind>(kIndexCoverageKinds);
}
constexpr auto codec_schema(codec::Type<RemoteSearchNotice>) {
  return codec::strings<RemoteSearchNotice>(kRemoteSearchNoticeKinds);
}

// The kind selects the fields beside it: 0 none, 1 count, 2 minutes (held in `count`).
std::size_t index_coverage_table(IndexCoverageKind kind);

constexpr auto codec_schema(codec::Type<IndexCoverageNotice>) {
  using N = IndexCoverageNotice;
  return codec::selected<N>("internally tagged enum IndexCoverageNotice", "kind", &N::kind, index_coverage_table,
                            codec::fields<N>(), codec::fields<N>(codec::required("count", &N::count)),
                            codec::fields<N>(codec::required("minutes", &N::count)));
}

// A remote notice travels as an object holding only its kind: {"kind":"timed_out"}.
struct RemoteNoticeRecord {
  RemoteSearchNotice kind = RemoteSearchNotice::signed_out;
};
constexpr auto codec_schema(codec::Type<RemoteNoticeRecord>) {
  return codec::selected<RemoteNoticeRecord>(
      "internally tagged enum RemoteSearchNotice", "kind", &RemoteNoticeRecord::kind,
      [](RemoteSearchNotice) -> std::size_t { return 0; }, codec::fields<RemoteNoticeRecord>());
}
RemoteNoticeRecord remote_notice_record(const RemoteSearchNotice& notice);
RemoteSearchNotice remote_notice(RemoteNoticeRecord&& record);
using RemoteNoticeCodec =
    codec::AsRecordCodec<RemoteSearchNotice, RemoteNoticeRecord, &remote_notice_record, &remote_notice>;

constexpr auto codec_schema(codec::Type<SearchNotice::Kind>) {
  return codec::strings<SearchNotice::Kind>({"local_index", "remote_unavailable"});
}
constexpr auto codec_schema(codec::Type<SearchNotice>) {
  using N = SearchNotice;
  return codec::selected<N>(
      "internally tagged enum SearchNotice", "kind", &N::kind,
      [](N::Kind kind) -> std::size_t { return static_cast<std::size_t>(kind); },
      codec::fields<N>(codec::required("notice", &N::local)),
      codec::fields<N>(codec::required<RemoteNoticeCodec>("notice", &N::remote)));
}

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
