#include "desktop-common/search_records.h"

#include <fmt/format.h>

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

using common_api::ChatRef;
using common_api::SearchMessage;
using common_api::SourceKind;

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;

namespace {

constexpr std::array<std::string_view, 5> kResultFields{"id", "chat", "role", "timestamp", "text"};
constexpr std::array<std::string_view, 2> kSearchNoticeKinds{"local_index", "remote_unavailable"};
constexpr std::array<std::string_view, 2> kNoticeKeys{"kind", "notice"};
constexpr std::array<std::string_view, 2> kCountKeys{"kind", "count"};
constexpr std::array<std::string_view, 2> kMinutesKeys{"kind", "minutes"};

bool has_count(IndexCoverageKind kind) {
  return kind == IndexCoverageKind::errors || kind == IndexCoverageKind::deferred || kind == IndexCoverageKind::stale;
}

Result<IndexCoverageNotice> read_index_coverage(const Value& value) {
  auto kind = static_cast<IndexCoverageKind>(
      NORVANE_TRY(record::read_tag(value, "kind", kIndexCoverageKinds, "internally tagged enum IndexCoverageNotice")));
  IndexCoverageNotice out;
  out.kind = kind;
  if (has_count(kind)) {
    auto f = NORVANE_TRY(
        Fields::of(value, kind == IndexCoverageKind::stale ? kMinutesKeys : kCountKeys, "struct IndexCoverageNotice"));
    out.count = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
  }
  return out;
}

// The role's text as the online records write it.
std::string_view role_text(common_api::MessageRole role) {
  return codec_schema(common::codec::Type<common_api::MessageRole>{}).names[static_cast<std::size_t>(role)];
}

ChatEntry fallback_row(const SearchMessage& message, std::string key) {
  ChatEntry row;
  row.id = std::move(key);
  row.source = agent_source(message.source);
  row.title = "Untitled chat · " + message.chat_id.str();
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

bool operator==(const IndexCoverageNotice& a, const IndexCoverageNotice& b) {
  return a.kind == b.kind && (!has_count(a.kind) || a.count == b.count);
}

bool operator==(const SearchNotice& a, const SearchNotice& b) {
  if (a.kind != b.kind) return false;
  return a.kind == SearchNotice::Kind::local_index ? a.local == b.local : a.remote == b.remote;
}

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
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

Status append_json(std::string& out, const ChatSearchResult& result) {
  ObjectWriter w(out);
  w.text("id", result.id);
  NORVANE_CHECK(append_json(w.key("chat"), result.chat));
  w.text("role", result.role);
  w.text("timestamp", result.timestamp);
  w.text("text", result.text);
  w.end();
  return {};
}

void append_json(std::string& out, const IndexCoverageNotice& notice) {
  ObjectWriter w(out);
  w.text("kind", kIndexCoverageKinds[static_cast<std::size_t>(notice.kind)]);
  if (notice.kind == IndexCoverageKind::stale) {
    w.u64("minutes", notice.count);
  } else if (has_count(notice.kind)) {
    w.u64("count", notice.count);
  }
  w.end();
}

void append_json(std::string& out, RemoteSearchNotice notice) {
  ObjectWriter w(out);
  w.text("kind", kRemoteSearchNoticeKinds[static_cast<std::size_t>(notice)]);
  w.end();
}

void append_json(std::string& out, const SearchNotice& notice) {
  ObjectWriter w(out);
  w.text("kind", kSearchNoticeKinds[static_cast<std::size_t>(notice.kind)]);
  if (notice.kind == SearchNotice::Kind::local_index) {
    append_json(w.key("notice"), notice.local);
  } else {
    append_json(w.key("notice"), notice.remote);
  }
  w.end();
}

Result<RemoteSearchNotice> read_remote_search_notice(const Value& value) {
  return static_cast<RemoteSearchNotice>(
      NORVANE_TRY(record::read_tag(value, "kind", kRemoteSearchNoticeKinds, "internally tagged enum RemoteSearchNotice")));
}

Result<SearchNotice> read_search_notice(const Value& value) {
  auto kind = static_cast<SearchNotice::Kind>(
      NORVANE_TRY(record::read_tag(value, "kind", kSearchNoticeKinds, "internally tagged enum SearchNotice")));
  auto f = NORVANE_TRY(Fields::of(value, kNoticeKeys, "struct SearchNotice"));
  const Value& notice = *NORVANE_TRY(f.required(1));
  if (kind == SearchNotice::Kind::local_index) return SearchNotice::local_index(NORVANE_TRY(read_index_coverage(notice)));
  return SearchNotice::remote_unavailable(NORVANE_TRY(read_remote_search_notice(notice)));
}

Result<ChatSearchResult> read_chat_search_result(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kResultFields, "struct ChatSearchResult"));
  ChatSearchResult out;
  out.id = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(0))));
  out.chat = NORVANE_TRY(read_chat_entry(*NORVANE_TRY(f.required(1))));
  out.role = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
  out.timestamp = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(3))));
  out.text = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(4))));
  return out;
}

}  // namespace norvane::desktop
