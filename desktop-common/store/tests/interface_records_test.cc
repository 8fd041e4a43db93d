// Reading and writing of the records inside the snapshot: chat rows, search results and
// notices, cleanup state, pages and project rows.
#include <gtest/gtest.h>

#include <functional>

#include "desktop-common/model/chat_entry.h"
#include "desktop-common/store/cleanup_records.h"
#include "desktop-common/store/page_records.h"
#include "desktop-common/store/project_records.h"
#include "desktop-common/store/search_records.h"
#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using common_api::MessageRole;
using common_api::SearchMessage;
using common_api::SourceKind;
using testing::chat_id;
using testing::chat_ref;
using testing::json_of;
using testing::parse;

// Turns a reader into a function from JSON text to rewritten JSON, returning nullopt when reading
// fails, so run can tell a refused input from its output.
template <typename Read>
std::function<std::optional<std::string>(const char*)> rereader(Read read) {
  return [read](const char* text) -> std::optional<std::string> {
    auto value = read(parse(text));
    if (!value.ok()) return std::nullopt;
    return json_of(*value);
  };
}

// One reader case: the adapter, the input text, and the expected rewritten text.
struct Case {
  std::function<std::optional<std::string>(const char*)> read;
  const char* text;
  const char* written;  // nullptr: reading fails
};

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    auto written = c.read(c.text);
    if (!c.written) {
      EXPECT_FALSE(written) << c.text;
    } else {
      // The "<failed>" placeholder makes an unexpected read failure show up as a readable
      // mismatch.
      EXPECT_EQ(written.value_or("<failed>"), c.written) << c.text;
    }
  }
}

// The written form of a minimal chat row, in the order the writer emits keys; the empty optional
// subagent and project_path do not appear.
constexpr const char* kEntryJson =
    R"({"id":"codex/a","source":"codex","title":"T","project":{"kind":"standalone"},"revision":{"kind":"unavailable"},)"
    R"("local":true,"uploaded":false,"index_status":"indexed","backup_current":false,"archive_status":"active"})";

// For chat rows, unknown keys and null optionals are dropped on rewrite. A missing backup_current,
// a repeated id, and a source that disagrees with the id's prefix are refused. A git revision
// without branch gains "branch":null but needs commit. Project keys are reordered, and a missing
// repo or a differently cased kind fails. Subagent refuses unknown keys, unlike chat rows.
TEST(InterfaceRecordsTest, ChatRows) {
  auto entry = rereader(read_chat_entry);
  auto project = rereader(read_project_info);
  auto revision = rereader(read_revision_info);
  auto subagent = rereader(read_subagent_info);
  run({
      {entry, kEntryJson, kEntryJson},
      {entry,
       R"({"id":"codex/a","source":"codex","title":"T","subagent":null,"project":{"kind":"standalone"},"revision":{"kind":"unavailable"},)"
       R"("local":true,"uploaded":false,"index_status":"indexed","backup_current":false,"archive_status":"active","project_path":null,"x":[1]})",
       kEntryJson},
      {entry,
       R"({"id":"codex/a","source":"codex","title":"T","project":{"kind":"standalone"},"revision":{"kind":"unavailable"},)"
       R"("local":true,"uploaded":false,"index_status":"indexed","archive_status":"active"})",
       nullptr},
      {entry,
       R"({"id":"codex/a","id":"codex/a","source":"codex","title":"T","project":{"kind":"standalone"},"revision":{"kind":"unavailable"},)"
       R"("local":true,"uploaded":false,"index_status":"indexed","backup_current":false,"archive_status":"active"})",
       nullptr},
      {entry,
       R"({"id":"codex/a","source":"claude_code","title":"T","project":{"kind":"standalone"},"revision":{"kind":"unavailable"},)"
       R"("local":true,"uploaded":false,"index_status":"indexed","backup_current":false,"archive_status":"active"})",
       nullptr},
      {revision, R"({"kind":"git","commit":"abc"})", R"({"kind":"git","branch":null,"commit":"abc"})"},
      {revision, R"({"kind":"git"})", nullptr},
      {project, R"({"path":"/w","kind":"local_directory","more":1})", R"({"kind":"local_directory","path":"/w"})"},
      {project, R"({"kind":"github","user":"u"})", nullptr},
      {project, R"({"kind":"remote","host":"h:22","path":"p"})", R"({"kind":"remote","host":"h:22","path":"p"})"},
      {project, R"({"kind":"Github","user":"u","repo":"r"})", nullptr},
      {subagent, R"({})", R"({"parent_chat_id":null,"agent_path":null,"agent_nickname":null})"},
      {subagent, R"({"parent_chat_id":"codex/p","other":1})", nullptr},
  });
}

// chat_ref, file_path, observation, project_id and modified_at are not written. After reading,
// they hold fixed values: the codex "unavailable" ref, an empty path and empty optionals. So the
// row read back writes identical JSON yet compares unequal, and equality also covers these fields,
// as the file_path change shows.
TEST(InterfaceRecordsTest, ChatRowReadBackGetsFixedMemoryFields) {
  ChatEntry entry;
  entry.id = "claude-code/x";
  entry.source = AgentSource::claude_code;
  entry.title = "Title";
  entry.subagent = SubagentInfo{"claude-code/p", std::nullopt, "nick"};
  entry.project = GithubProject{"u", "r"};
  entry.revision = GitRevision{"main", "0123"};
  entry.project_path = "/work/x";
  entry.observation = FileObservation{1, 2, 3};
  entry.chat_ref = chat_ref(SourceKind::claude_code, "x");
  entry.file_path = "/h/.claude/projects/x.jsonl";
  entry.project_id = "github:u/r";
  entry.modified_at = ModifiedAt{5, 6};

  auto back = read_chat_entry(parse(json_of(entry)));
  ASSERT_TRUE(back.ok());
  EXPECT_NE(*back, entry);
  EXPECT_EQ(json_of(*back), json_of(entry));
  EXPECT_EQ(back->chat_ref, chat_ref(SourceKind::codex, "unavailable"));
  EXPECT_TRUE(back->file_path.empty());
  EXPECT_FALSE(back->observation || back->project_id || back->modified_at);

  ChatEntry moved = entry;
  moved.file_path = "/elsewhere";
  EXPECT_NE(moved, entry);
}

// Writing fails with this message when project_path holds invalid UTF-8, and likewise when a
// project's own path does.
TEST(InterfaceRecordsTest, PathsThatAreNotUtf8FailTheWrite) {
  ChatEntry entry;
  entry.project_path = std::string("/bad\xff");
  std::string out;
  Status written = append_json(out, entry);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error().message(), "path contains invalid UTF-8 characters");
  entry.project_path.reset();
  entry.project = LocalRepositoryProject{std::string("/r\xc0\xaf")};
  out.clear();
  EXPECT_FALSE(append_json(out, entry).ok());
}

// With the first argument true and the third true, a file under .codex/archived_sessions is
// archived and one under .codex/sessions is active. Any other place is unknown, including when the
// third argument is false. "my_sessions" does not count as sessions. With the first argument
// false, the result is unsupported.
TEST(InterfaceRecordsTest, ArchiveStatusFollowsWhereTheFileLies) {
  EXPECT_EQ(archive_status(true, "/h/.codex/archived_sessions/2025/a.jsonl", true), ArchiveStatus::archived);
  EXPECT_EQ(archive_status(true, "/h/.codex/sessions/2025/a.jsonl", true), ArchiveStatus::active);
  EXPECT_EQ(archive_status(true, "/h/.codex/other/a.jsonl", true), ArchiveStatus::unknown);
  EXPECT_EQ(archive_status(true, "/h/.codex/sessions/a.jsonl", false), ArchiveStatus::unknown);
  EXPECT_EQ(archive_status(true, "/h/my_sessions/a.jsonl", true), ArchiveStatus::unknown);
  EXPECT_EQ(archive_status(false, "/h/.codex/sessions/a.jsonl", true), ArchiveStatus::unsupported);
}

// remote_unavailable keys are reordered. local_index requires a notice, and stale requires
// minutes. deferred keeps a count of 0, while not_checked drops its count. errors needs a
// non-negative integer count. Kinds are case-sensitive, and a repeated notice key is refused. A
// search result requires text but passes role and timestamp strings through unchecked.
TEST(InterfaceRecordsTest, SearchResultsAndNotices) {
  auto notice = rereader(read_search_notice);
  auto result = rereader(read_chat_search_result);
  std::string hit = std::string(R"({"id":"msg_1","chat":)") + kEntryJson + R"(,"role":"system","timestamp":"soon","text":"t"})";
  std::string no_text = std::string(R"({"id":"msg_1","chat":)") + kEntryJson + R"(,"role":"user","timestamp":"x"})";
  run({
      {notice, R"({"notice":{"kind":"timed_out"},"kind":"remote_unavailable"})",
       R"({"kind":"remote_unavailable","notice":{"kind":"timed_out"}})"},
      {notice, R"({"kind":"local_index"})", nullptr},
      {notice, R"({"kind":"local_index","notice":{"kind":"stale"}})", nullptr},
      {notice, R"({"kind":"local_index","notice":{"kind":"stale","minutes":42}})",
       R"({"kind":"local_index","notice":{"kind":"stale","minutes":42}})"},
      {notice, R"({"kind":"local_index","notice":{"kind":"deferred","count":0}})",
       R"({"kind":"local_index","notice":{"kind":"deferred","count":0}})"},
      {notice, R"({"kind":"local_index","notice":{"kind":"not_checked","count":2}})",
       R"({"kind":"local_index","notice":{"kind":"not_checked"}})"},
      {notice, R"({"kind":"local_index","notice":{"kind":"errors","count":-1}})", nullptr},
      {notice, R"({"kind":"local_index","notice":{"kind":"errors","count":1.5}})", nullptr},
      {notice, R"({"kind":"remote_unavailable","notice":{"kind":"Timed_out"}})", nullptr},
      {notice, R"({"kind":"remote_unavailable","notice":{"kind":"signed_out"},"notice":{"kind":"signed_out"}})", nullptr},
      {result, hit.c_str(), hit.c_str()},
      {result, no_text.c_str(), nullptr},
  });
}

// A hit whose chat is in the catalog reuses that row. Any other hit gets a fallback row keyed by
// source and chat id, titled "Untitled chat · <id>", uploaded but not local, with its parent in
// subagent. Timestamps become UTC: 14:00:00.25+02:00 is written as 12:00:00.250+00:00.
TEST(InterfaceRecordsTest, SearchRowsUseTheCatalogOrAFallbackRow) {
  CatalogMap catalog;
  ChatEntry known;
  known.id = "codex/known";
  known.title = "Known";
  known.file_path = "/h/.codex/sessions/k.jsonl";
  known.chat_ref = chat_ref(SourceKind::codex, "known");
  catalog.insert_or_assign(known.id, known);

  // 64 'a' characters after "msg_" form an id that MessageId::from_str accepts.
  std::string hex(64, 'a');
  auto message = [&](SourceKind source, std::string_view chat, MessageRole role, std::string_view time) {
    SearchMessage m;
    m.message_id = *common_api::MessageId::from_str("msg_" + hex);
    m.source = source;
    m.chat_id = chat_id(chat);
    m.role = role;
    m.timestamp = *common::Timestamp::parse(time);
    m.text = "text";
    return m;
  };
  SearchMessage in_catalog = message(SourceKind::codex, "known", MessageRole::assistant, "2025-03-04T12:00:00Z");
  SearchMessage unknown =
      message(SourceKind::claude_code, "lost", MessageRole::tool, "2025-03-04T14:00:00.25+02:00");
  unknown.parent_chat_id = chat_id("root");
  auto rows = chat_search_rows({in_catalog, unknown}, catalog);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].chat, known);
  EXPECT_EQ(rows[0].role, "assistant");
  EXPECT_EQ(rows[0].timestamp, "2025-03-04T12:00:00+00:00");
  EXPECT_EQ(rows[1].id, "msg_" + hex);
  EXPECT_EQ(rows[1].timestamp, "2025-03-04T12:00:00.250+00:00");
  const ChatEntry& fallback = rows[1].chat;
  EXPECT_EQ(fallback.id, "claude-code/lost");
  EXPECT_EQ(fallback.title, "Untitled chat · lost");
  ASSERT_TRUE(fallback.subagent);
  EXPECT_EQ(fallback.subagent->parent_chat_id, "claude-code/root");
  EXPECT_TRUE(fallback.uploaded);
  EXPECT_FALSE(fallback.local || fallback.backup_current);
  EXPECT_EQ(fallback.index_status, IndexStatus::indexed);
  EXPECT_EQ(fallback.archive_status, ArchiveStatus::unsupported);
  EXPECT_EQ(fallback.project, ProjectInfo(UnavailableProject{}));
  EXPECT_EQ(fallback.chat_ref, chat_ref(SourceKind::claude_code, "lost"));
}

// Fractions are written in groups of three digits, using as few groups as the value needs: 1
// microsecond gives six digits, 10 nanoseconds gives nine (.000000010), and .5 gives .500. Times
// before 1970 format the same way.
TEST(InterfaceRecordsTest, TimestampFractionsKeepTheFewestDigitGroups) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"2024-12-31T12:00:00.000001Z", "2024-12-31T12:00:00.000001+00:00"},
      {"2024-12-31T12:00:00.00000001Z", "2024-12-31T12:00:00.000000010+00:00"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500+00:00"},
  };
  for (const auto& [text, utc] : cases) EXPECT_EQ(format_utc_timestamp(*common::Timestamp::parse(text)), utc) << text;
}

// idle ignores extra counts. ready needs both files and bytes, written in that order. failed needs
// error, and an empty one is accepted. Counts must be non-negative integers, up to the largest
// 64-bit value. A scope must be a string matched case-sensitively.
TEST(InterfaceRecordsTest, CleanupRecords) {
  auto update = rereader(read_cleanup_update);
  auto scope = rereader(read_cleanup_scope);
  run({
      {update, R"({"kind":"idle","files":3})", R"({"kind":"idle"})"},
      {update, R"({"kind":"ready","files":3})", nullptr},
      {update, R"({"kind":"ready","bytes":0,"files":0})", R"({"kind":"ready","files":0,"bytes":0})"},
      {update, R"({"kind":"failed"})", nullptr},
      {update, R"({"kind":"failed","error":""})", R"({"kind":"failed","error":""})"},
      {update, R"({"kind":"completed","files":-1,"bytes":0})", nullptr},
      {update, R"({"kind":"completed","files":2.5,"bytes":0})", nullptr},
      {update, R"({"kind":"completed","files":18446744073709551615,"bytes":1})",
       R"({"kind":"completed","files":18446744073709551615,"bytes":1})"},
      {scope, R"("all")", R"("all")"},
      {scope, R"("All")", nullptr},
      {scope, "30", nullptr},
      {scope, R"("None")", nullptr},
  });
  // Equality compares the byte counts as well as the file counts.
  EXPECT_NE(CleanupUpdate::ready(3, 10), CleanupUpdate::ready(3, 11));
  EXPECT_EQ(CleanupUpdate::idle(), CleanupUpdate::idle());
}

// filter is required, while project_id and error may be absent and are written as null. error
// needs a diagnostic and kind query_failed, and its unknown keys are dropped. Related chats
// default parent to null but require page.
TEST(InterfaceRecordsTest, PageRecords) {
  auto page = rereader(read_page_state);
  auto related = rereader(read_related_chats);
  auto filter = rereader(read_chat_filter);
  constexpr const char* kPage =
      R"({"number":0,"size":20,"total":57,"loading":false,"request_id":3,"query":"auth","filter":"all","project_id":null,"error":null})";
  run({
      {page, kPage, kPage},
      {page, R"({"number":0,"size":20,"total":57,"loading":false,"request_id":3,"query":"auth","filter":"all"})", kPage},
      {page, R"({"number":0,"size":20,"total":57,"loading":false,"request_id":3,"query":"auth"})", nullptr},
      {page,
       R"({"number":1,"size":20,"total":0,"loading":true,"request_id":1,"query":"","filter":"local","project_id":"github:u/r","error":{"diagnostic":"x","kind":"query_failed","extra":1}})",
       R"({"number":1,"size":20,"total":0,"loading":true,"request_id":1,"query":"","filter":"local","project_id":"github:u/r","error":{"kind":"query_failed","diagnostic":"x"}})"},
      {page,
       R"({"number":0,"size":20,"total":0,"loading":true,"request_id":1,"query":"","filter":"all","error":{"kind":"query_failed"}})",
       nullptr},
      {page,
       R"({"number":0,"size":20,"total":0,"loading":true,"request_id":1,"query":"","filter":"all","error":{"kind":"failed","diagnostic":"x"}})",
       nullptr},
      {filter, R"("Local")", nullptr},
      {related, R"({"chats":[],"page":{"number":0,"size":20,"total":0}})",
       R"({"parent":null,"chats":[],"page":{"number":0,"size":20,"total":0}})"},
      {related, R"({"parent":null,"chats":[]})", nullptr},
  });
  auto bad_filter = read_chat_filter(parse(R"("Local")"));
  ASSERT_FALSE(bad_filter.ok());
  // The error for a bad filter lists the accepted values, uploaded among them.
  EXPECT_NE(bad_filter.error().message().find("`uploaded`"), std::string::npos) << bad_filter.error().message();
  PageState a;
  PageState b;
  // request_id takes part in equality, so two pages that differ only in it are unequal.
  b.request_id = 1;
  EXPECT_NE(a, b);
}

// An unavailable name drops any value, while a known name needs one. worktrees is required, and a
// worktree without branch is written with branch null. Equality depends on the order of the
// worktrees.
TEST(InterfaceRecordsTest, ProjectRows) {
  auto project = rereader(read_project_entry);
  run({
      {project, R"({"id":"unavailable","name":{"kind":"unavailable"},"chats":2,"worktrees":[]})",
       R"({"id":"unavailable","name":{"kind":"unavailable"},"chats":2,"worktrees":[]})"},
      {project, R"({"id":"p","name":{"kind":"known"},"chats":2,"worktrees":[]})", nullptr},
      {project, R"({"id":"p","name":{"kind":"unavailable","value":"x"},"chats":2,"worktrees":[]})",
       R"({"id":"p","name":{"kind":"unavailable"},"chats":2,"worktrees":[]})"},
      {project, R"({"id":"p","name":{"kind":"known","value":"n"},"chats":2})", nullptr},
      {project,
       R"({"id":"worktrees:n","name":{"kind":"known","value":"n"},"chats":3,"worktrees":[{"id":"w","chats":3,"location":"/w"}]})",
       R"({"id":"worktrees:n","name":{"kind":"known","value":"n"},"chats":3,"worktrees":[{"id":"w","chats":3,"location":"/w","branch":null}]})"},
  });
  ProjectEntry a{"p", "n", 2, {{"w1", 1, "/1", "main"}, {"w2", 1, "/2", std::nullopt}}};
  ProjectEntry b = a;
  std::swap(b.worktrees[0], b.worktrees[1]);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace norvane::desktop
