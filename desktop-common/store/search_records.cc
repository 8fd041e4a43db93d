/*
 * Turns found messages into search result rows, and writes and reads search results and notices as
 * JSON. chat_search_rows pairs each message with the catalog's row for its chat, or builds a row
 * from the message when the catalog lacks the chat, and formats the message time with
 * format_utc_timestamp. Coverage notices carry a number only for some kinds, which steers both
 * their schema and their equality. Remote notices are written and read through a one-field record,
 * so they travel as an object rather than a bare string.
 */
#include "desktop-common/store/search_records.h"

#include <fmt/format.h>

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "common/codec/text.h"

namespace norvane::desktop {

using common_api::ChatRef;
using common_api::SearchMessage;
using common_api::SourceKind;

namespace json = common::json;
using json::Value;

namespace {

// Errors, deferred and stale notices use count; first_pass_running and not_checked leave it
// unused.
bool has_count(IndexCoverageKind kind) {
  return kind == IndexCoverageKind::errors || kind == IndexCoverageKind::deferred || kind == IndexCoverageKind::stale;
}

// The role's text as the online records write it.
std::string_view role_text(common_api::MessageRole role) {
  // Indexes the codec's name table by the enum's underlying value, so the table must list names in
  // declaration order.
  return codec_schema(common::codec::Type<common_api::MessageRole>{}).names[static_cast<std::size_t>(role)];
}

// Builds a row from the message alone: project and revision unavailable, uploaded but neither
// local nor backup-current, indexed, and archive status unsupported for claude_code sources and
// unknown for the rest.
ChatEntry fallback_row(const SearchMessage& message, std::string key) {
  ChatEntry row;
  row.id = std::move(key);
  row.source = agent_source(message.source);
  row.title = "Untitled chat · " + message.chat_id.str();
  // Subagent info is made only when at least one of the three fields is present; a parent chat id
  // is turned into a catalog key with the message's own source.
  if (message.parent_chat_id || message.agent_path || message.agent_nickname) {
    SubagentInfo subagent;
    if (message.parent_chat_id) subagent.parent_chat_id = catalog_key(message.source, message.parent_chat_id->str());
    subagent.agent_path = message.agent_path;
    subagent.agent_nickname = message.agent_nickname;
    row.subagent = std::move(subagent);
  }
  row.project = UnavailableProject{};
  row.revision = UnavailableRevision{};
  row.local = false;
  row.uploaded = true;
  row.backup_current = false;
  row.index_status = IndexStatus::indexed;
  row.archive_status = message.source == SourceKind::claude_code ? ArchiveStatus::unsupported : ArchiveStatus::unknown;
  row.chat_ref = ChatRef{message.source, message.chat_id};
  return row;
}

}  // namespace

// Picks the field set in the IndexCoverageNotice schema: stale gives 2, errors and deferred give
// 1, the rest give 0. A stale notice whose count is 15 therefore carries minutes 15, and an errors
// notice with count 3 carries count 3.
std::size_t index_coverage_table(IndexCoverageKind kind) {
  if (kind == IndexCoverageKind::stale) return 2;
  return has_count(kind) ? 1 : 0;
}

RemoteNoticeRecord remote_notice_record(const RemoteSearchNotice& notice) { return RemoteNoticeRecord{notice}; }
// Only the kind travels, so a round trip gives back the same notice.
RemoteSearchNotice remote_notice(RemoteNoticeRecord&& record) { return record.kind; }

bool operator==(const IndexCoverageNotice& a, const IndexCoverageNotice& b) {
  // Count is compared only for kinds that use it, so two not_checked notices with different counts
  // are equal.
  return a.kind == b.kind && (!has_count(a.kind) || a.count == b.count);
}

bool operator==(const SearchNotice& a, const SearchNotice& b) {
  if (a.kind != b.kind) return false;
  // Compares only the member the kind uses; the other member is ignored.
  return a.kind == SearchNotice::Kind::local_index ? a.local == b.local : a.remote == b.remote;
}

// Messages are taken by value so each text can be moved into its row. The lookup key comes from
// the source and chat id; when the catalog has no entry, the key is moved into the built row
// instead.
std::vector<ChatSearchResult> chat_search_rows(std::vector<SearchMessage> messages, const CatalogMap& catalog) {
  std::vector<ChatSearchResult> rows;
  rows.reserve(messages.size());
  for (SearchMessage& message : messages) {
    std::string key = catalog_key(message.source, message.chat_id.str());
    ChatSearchResult row;
    if (const ChatEntry* entry = catalog.find(key)) {
      row.chat = *entry;
    } else {
      row.chat = fallback_row(message, std::move(key));
    }
    row.id = message.message_id.str();
    row.role = std::string(role_text(message.role));
    row.timestamp = format_utc_timestamp(message.timestamp);
    row.text = std::move(message.text);
    rows.push_back(std::move(row));
  }
  return rows;
}

// Splits the instant with floor into whole days and time of day, so a time before the epoch still
// falls on the right calendar day and the clock never goes negative.
std::string format_utc_timestamp(const common::Timestamp& time) {
  using namespace std::chrono;
  common::Timestamp::UtcInstant instant = time.utc_instant();
  sys_days day = floor<days>(instant.seconds);
  year_month_day date{day};
  hh_mm_ss<seconds> clock{instant.seconds - day};
  std::uint32_t nanos = instant.nanoseconds;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  // Uses the shortest exact width: 120000000 ns gives .120, 120500000 gives .120500, and 120500001
  // gives .120500001.
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  // The offset is always written as +00:00, never as Z.
  out += "+00:00";
  return out;
}

Status append_json(std::string& out, const ChatSearchResult& result) { return codec::try_append_text(result, out); }
void append_json(std::string& out, const IndexCoverageNotice& notice) { codec::append_text(notice, out); }
// Written through RemoteNoticeCodec, so the notice becomes an object holding its kind rather than
// the bare string its enum schema gives.
void append_json(std::string& out, RemoteSearchNotice notice) { RemoteNoticeCodec::append_text(notice, out); }
void append_json(std::string& out, const SearchNotice& notice) { codec::append_text(notice, out); }

Result<RemoteSearchNotice> read_remote_search_notice(const Value& value) {
  RemoteSearchNotice out{};
  // Reads through RemoteNoticeRecord, so the value must be an object with a kind field.
  NORVANE_CHECK(RemoteNoticeCodec::read(value, out, {}));
  return out;
}
Result<SearchNotice> read_search_notice(const Value& value) { return codec::read<SearchNotice>(value); }
Result<ChatSearchResult> read_chat_search_result(const Value& value) { return codec::read<ChatSearchResult>(value); }

}  // namespace norvane::desktop
