/*
 * Checks that compile_snapshot turns a StoreData into the AppSnapshot the interface shows, with
 * rows, status lines and pages derived from recorded facts and request ids rather than from flags
 * stored on entries. Each test edits a StoreData that begins as StoreData::starting(), compiles
 * it, and compares either fields or the JSON that json_of writes. The table-driven tests build
 * fresh data for every case, so no case sees another's edits. The fixture's data lasts for one
 * test only, because gtest builds a new fixture for each test.
 */
#include "desktop-common/store/snapshot_compilation.h"

#include <gtest/gtest.h>

#include <functional>

#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using common_api::SourceKind;
using testing::chat_ref;
using testing::json_of;

// Two observations that differ in every field. A fact recorded against kBefore never matches an
// entry observed at kNow, which is how the cases below model a file that changed after its backup
// or indexing.
constexpr FileObservation kNow{100, 1700000000, 5};
constexpr FileObservation kBefore{90, 1690000000, 0};

// Builds a catalog entry keyed by catalog_key, so a codex chat "a" is found under "codex/a" in the
// tests below. The file path only has to look like a path of the chosen source.
ChatEntry entry(SourceKind source, std::string id, bool local, std::optional<FileObservation> observation) {
  ChatEntry e;
  e.id = catalog_key(source, id);
  e.source = agent_source(source);
  e.title = id;
  e.local = local;
  e.observation = observation;
  e.chat_ref = chat_ref(source, id);
  e.file_path = source == SourceKind::codex ? "/h/.codex/sessions/" + id + ".jsonl" : "/h/.claude/projects/" + id;
  // Stored flags that compilation must not show as they are.
  e.uploaded = true;
  // Because uploaded, backup_current, failed and archived are all set here, any row that shows
  // false, pending or active proves the value came from the facts and not from the entry.
  e.backup_current = true;
  e.index_status = IndexStatus::failed;
  e.archive_status = ArchiveStatus::archived;
  return e;
}

class SnapshotCompilationTest : public ::testing::Test {
 protected:
  // The key is copied before the entry is moved into the map. The order in which
  // insert_or_assign's arguments are evaluated is unspecified, so reading e.id in the call could
  // happen after the move. An entry with the same key is replaced.
  void add(ChatEntry e) {
    std::string key = e.id;
    data.entries.insert_or_assign(std::move(key), std::move(e));
  }

  // Each test starts from the starting data, because gtest constructs a new fixture per test.
  StoreData data = StoreData::starting();
};

TEST_F(SnapshotCompilationTest, StartingDataCompilesToTheStartingState) {
  AppSnapshot s = compile_snapshot(data);
  // Starting data differs from the initial snapshot only in the instance id it carries and in the
  // cleanup page fields set below. The snapshot is compared both in its written form and by
  // operator==, and compiling a second time must give an equal result.
  AppSnapshot expected = AppSnapshot::initial();
  expected.instance_id = data.instance_id;
  // The cleanup page never waits for an answer and always shows uploaded chats.
  expected.cleanup_page.loading = false;
  expected.cleanup_page.filter = ChatFilter::uploaded;
  EXPECT_EQ(*write_snapshot(s), *write_snapshot(expected));
  EXPECT_EQ(s, expected);
  EXPECT_EQ(compile_snapshot(data), s);
}

TEST_F(SnapshotCompilationTest, RowsShowTheRecordedFacts) {
  struct Case {
    const char* name;
    std::optional<FileObservation> entry_observation;
    std::optional<BackupFact> backup;
    std::optional<IndexFact> index;
    bool uploaded;
    bool backup_current;
    IndexStatus index_status;
  };
  // The table encodes the rules. Uploaded follows the backup fact's flag whatever its observation.
  // backup_current needs a backup fact whose observation is present and equals the entry's. An
  // index status shows only when the fact's observation equals the entry's (both absent counts as
  // equal) and its second field is 0 for the current account; otherwise the row shows pending. For
  // example, "index of an older file" holds a failed status at kBefore, yet the row shows pending,
  // not failed.
  const Case cases[] = {
      {"no facts", kNow, std::nullopt, std::nullopt, false, false, IndexStatus::pending},
      {"current backup and index", kNow, BackupFact{kNow, true}, IndexFact{kNow, 0, IndexStatus::indexed}, true, true,
       IndexStatus::indexed},
      {"backup of an older file", kNow, BackupFact{kBefore, true}, std::nullopt, true, false, IndexStatus::pending},
      {"backup without observation", kNow, BackupFact{std::nullopt, true}, std::nullopt, true, false,
       IndexStatus::pending},
      {"entry without observation", std::nullopt, BackupFact{kNow, true}, IndexFact{kNow, 0, IndexStatus::indexed},
       true, false, IndexStatus::pending},
      {"not uploaded", kNow, BackupFact{kNow, false}, std::nullopt, false, false, IndexStatus::pending},
      {"index of an earlier account", kNow, std::nullopt, IndexFact{kNow, 7, IndexStatus::indexed}, false, false,
       IndexStatus::pending},
      {"index of an older file", kNow, std::nullopt, IndexFact{kBefore, 0, IndexStatus::failed}, false, false,
       IndexStatus::pending},
      {"index failure", kNow, std::nullopt, IndexFact{kNow, 0, IndexStatus::failed}, false, false,
       IndexStatus::failed},
      {"index fact without observation, entry with one", kNow, std::nullopt,
       IndexFact{std::nullopt, 0, IndexStatus::indexed}, false, false, IndexStatus::pending},
      {"neither has an observation", std::nullopt, std::nullopt, IndexFact{std::nullopt, 0, IndexStatus::indexed},
       false, false, IndexStatus::indexed},
  };
  for (const Case& c : cases) {
    // Each case gets its own data holding one local codex chat "a" plus the facts under test,
    // keyed by the entry's id.
    StoreData d = StoreData::starting();
    ChatEntry e = entry(SourceKind::codex, "a", true, c.entry_observation);
    d.entries.insert_or_assign(e.id, e);
    if (c.backup) d.backup_facts.insert_or_assign(e.id, *c.backup);
    if (c.index) d.index_facts.insert_or_assign(e.id, *c.index);
    auto row = projected_entry(d, e.id);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->uploaded, c.uploaded) << c.name;
    EXPECT_EQ(row->backup_current, c.backup_current) << c.name;
    EXPECT_EQ(row->index_status, c.index_status) << c.name;
    // The entry stores archived, yet every row shows active, and the title is the id that entry()
    // used as the title.
    EXPECT_EQ(row->archive_status, ArchiveStatus::active) << c.name;
    EXPECT_EQ(row->title, "a") << c.name;
  }
  // An unknown key gives an empty optional rather than a row.
  EXPECT_FALSE(projected_entry(data, "codex/none"));
}

// The local line takes the first matching state in this order: an application error, a stopped
// service, a service still starting or a pass not tied to its current start, a pass of another
// account, a running pass, a failed pass, and finally complete. With no pass recorded, it shows
// local_not_started.
TEST_F(SnapshotCompilationTest, LocalLine) {
  struct Case {
    const char* name;
    std::function<void(StoreData&)> set;
    const char* expected;
  };
  // The JSON form of IndexMetrics{nullopt, 2, 0, 5, 0}, which is set on every case below; only the
  // kinds that carry metrics print it.
  const char* metrics = R"("metrics":{"progress":null,"checked":2,"changing":0,"new_messages":5,"errors":0})";
  // For example, line("local_index_failed", R"(,"error":"bad")") yields
  // {"kind":"local_index_failed","metrics":{...},"error":"bad"}, in the key order the writer
  // produces.
  auto line = [&](const char* kind, const char* tail = "") {
    return std::string(R"({"kind":")") + kind + "\"," + metrics + tail + "}";
  };
  // Sets up a service on its third start and a pass that began against that start for account
  // generation 0, which matches the starting data. It reads as complete until a case changes one
  // field.
  auto ready_pass = [](StoreData& d) {
    d.search_service = SearchServiceFact::ready(3);
    d.indexing_service_generation = 3;
    d.indexing_account_generation = 0;
  };
  // The expected strings live in named locals so the c_str pointers stored in the table stay valid
  // while the loop runs.
  std::string indexing = line("local_indexing");
  std::string checking = line("checking_indexed_chats");
  std::string complete = line("local_index_complete");
  std::string failed_running = line("local_indexing_failed", R"(,"error":"bad")");
  std::string failed = line("local_index_failed", R"(,"error":"bad")");
  const Case cases[] = {
      {"nothing yet", [](StoreData&) {}, R"({"kind":"local_not_started"})"},
      {"application error first",
       [&](StoreData& d) {
         ready_pass(d);
         d.app_error = "lost";
         // Even with the service stopped, the application error wins and is shown instead of the
         // service's own message.
         d.search_service = SearchServiceFact::stopped("gone", 3);
       },
       R"({"kind":"local_unavailable","error":"lost"})"},
      {"service stopped", [](StoreData& d) { d.search_service = SearchServiceFact::stopped("gone", 1); },
       R"({"kind":"search_service_stopped","error":"gone"})"},
      {"service starting", [](StoreData& d) { d.search_service = SearchServiceFact::starting(1); },
       R"({"kind":"search_service_starting"})"},
      {"pass began against an earlier start",
       [&](StoreData& d) {
         ready_pass(d);
         // Pass generation 2 against service generation 3 means the pass belongs to an earlier
         // start, so the line waits on the service.
         d.indexing_service_generation = 2;
       },
       R"({"kind":"search_service_starting"})"},
      {"no pass yet on a ready service",
       [&](StoreData& d) {
         ready_pass(d);
         // A ready service with no recorded pass also shows starting rather than not started.
         d.indexing_service_generation.reset();
       },
       R"({"kind":"search_service_starting"})"},
      {"pass of another account",
       [&](StoreData& d) {
         ready_pass(d);
         // The account is now at generation 1 while the pass recorded 0.
         d.account_generation = 1;
       },
       R"({"kind":"local_not_started"})"},
      {"indexing", [&](StoreData& d) { ready_pass(d); d.indexing = true; }, indexing.c_str()},
      {"indexing, nothing changed yet",
       [&](StoreData& d) {
         ready_pass(d);
         d.indexing = true;
         // indexing_unchanged turns a running pass into checking_indexed_chats.
         d.indexing_unchanged = true;
       },
       checking.c_str()},
      {"failed while indexing",
       [&](StoreData& d) {
         ready_pass(d);
         d.indexing = true;
         // The same error gives local_indexing_failed while the pass runs and local_index_failed
         // once it has stopped.
         d.local_error = "bad";
       },
       failed_running.c_str()},
      {"failed pass", [&](StoreData& d) { ready_pass(d); d.local_error = "bad"; }, failed.c_str()},
      {"complete", ready_pass, complete.c_str()},
      {"complete without the service", [](StoreData& d) { d.indexing_account_generation = 0; }, complete.c_str()},
  };
  // The last case sets no service fact at all, and a pass recorded for the current account still
  // reads as complete.
  for (const Case& c : cases) {
    StoreData d = StoreData::starting();
    // The metrics are set before c.set, so every case prints the same metrics wherever its kind
    // carries them.
    d.local_metrics = IndexMetrics{std::nullopt, 2, 0, 5, 0};
    c.set(d);
    EXPECT_EQ(json_of(compile_snapshot(d).local), c.expected) << c.name;
  }
}

TEST_F(SnapshotCompilationTest, BackupLine) {
  struct Case {
    const char* name;
    std::function<void(StoreData&)> set;
    const char* expected;
  };
  // A signed-out session shows sign_in_to_upload whatever upload_status holds. Signing in only
  // needs an account name.
  auto signed_in = [](StoreData& d) { d.session_account = "me"; };
  const Case cases[] = {
      {"signed out", [](StoreData& d) { d.upload_status = StatusLine::of(StatusKind::updating_chats); },
       R"({"kind":"sign_in_to_upload"})"},
      {"running check",
       [&](StoreData& d) {
         signed_in(d);
         // Worked example: BackupSummary{10, 2, 3, 1, 4} prints eligible 6 (10 minus 4), checked 6
         // (2 + 3 + 1), uploaded 2, unchanged 3 and changing 1. upload_checking picks
         // checking_backups over upload_progress.
         d.upload_metrics = BackupSummary{10, 2, 3, 1, 4};
         d.upload_checking = true;
       },
       R"({"kind":"checking_backups","metrics":{"eligible":6,"checked":6,"uploaded":2,"unchanged":3,"changing":1}})"},
      {"running upload, more left out than counted",
       [&](StoreData& d) {
         signed_in(d);
         // With 4 left out of 1 counted, eligible stays 0 instead of wrapping below zero. Without
         // upload_checking, the kind is upload_progress.
         d.upload_metrics = BackupSummary{1, 0, 0, 0, 4};
       },
       R"({"kind":"upload_progress","metrics":{"eligible":0,"checked":0,"uploaded":0,"unchanged":0,"changing":0}})"},
      {"preferences not loaded", signed_in, R"({"kind":"upload_check_complete"})"},
      {"stored outcome shown as stored",
       [&](StoreData& d) {
         // Once preferences are loaded and no count applies, a stored upload_status is printed
         // unchanged. Before that, a signed-in session with no metrics shows
         // upload_check_complete.
         signed_in(d);
         d.preferences_loaded = true;
         d.upload_status = StatusLine::failure(StatusKind::upload_failed, "x");
       },
       R"({"kind":"upload_failed","error":"x"})"},
      {"no local chats",
       [&](StoreData& d) {
         signed_in(d);
         d.preferences_loaded = true;
         // The only entry is not local, so there is nothing to upload.
         d.entries.insert_or_assign("codex/r", entry(SourceKind::codex, "r", false, kNow));
       },
       R"({"kind":"no_local_chats_to_upload"})"},
      {"none selected",
       [&](StoreData& d) {
         signed_in(d);
         d.preferences_loaded = true;
         d.upload_all = true;  // requested, not yet saved: the counts use the saved choice
         // A local chat that the saved settings neither select nor cover by upload_all leaves
         // nothing selected.
         d.entries.insert_or_assign("codex/a", entry(SourceKind::codex, "a", true, kNow));
       },
       R"({"kind":"no_chats_selected"})"},
      {"stored coverage is counted again",
       [&](StoreData& d) {
         // Worked example: preferences are not loaded, yet the stored coverage of nines is
         // replaced by a count. Total is 3 local chats (a, b, c; gone is not local) and eligible
         // is 2 selected chats (a, b). backed_up is 1, because only a's fact matches its
         // observation: b's fact is at kBefore and c is not selected. Changing is 0.
         signed_in(d);
         d.upload_status = StatusLine::backup_coverage({9, 9, 9, 9});
         d.automation.selected = {chat_ref(SourceKind::claude_code, "b"), chat_ref(SourceKind::codex, "a")};
         d.entries.insert_or_assign("codex/a", entry(SourceKind::codex, "a", true, kNow));
         d.entries.insert_or_assign("claude-code/b", entry(SourceKind::claude_code, "b", true, kNow));
         d.entries.insert_or_assign("codex/c", entry(SourceKind::codex, "c", true, kNow));
         d.entries.insert_or_assign("codex/gone", entry(SourceKind::codex, "gone", false, kNow));
         d.backup_facts.insert_or_assign("codex/a", BackupFact{kNow, true});
         d.backup_facts.insert_or_assign("claude-code/b", BackupFact{kBefore, true});
         d.backup_facts.insert_or_assign("codex/c", BackupFact{kNow, true});
       },
       R"({"kind":"backup_coverage","backed_up":1,"eligible":2,"total":3,"changing":0})"},
      {"upload everything covers every local chat",
       [&](StoreData& d) {
         signed_in(d);
         d.preferences_loaded = true;
         // With the saved upload_all, every local chat is eligible. b has no observation, so its
         // fact cannot be current, and only a counts as backed up.
         d.automation.upload_all = true;
         d.entries.insert_or_assign("codex/a", entry(SourceKind::codex, "a", true, kNow));
         d.entries.insert_or_assign("codex/b", entry(SourceKind::codex, "b", true, std::nullopt));
         d.backup_facts.insert_or_assign("codex/a", BackupFact{kNow, true});
         d.backup_facts.insert_or_assign("codex/b", BackupFact{std::nullopt, true});
       },
       R"({"kind":"backup_coverage","backed_up":1,"eligible":2,"total":2,"changing":0})"},
  };
  for (const Case& c : cases) {
    // Fresh data per case keeps each case's entries and facts apart.
    StoreData d = StoreData::starting();
    c.set(d);
    EXPECT_EQ(json_of(compile_snapshot(d).upload), c.expected) << c.name;
  }
}

TEST_F(SnapshotCompilationTest, SessionShowsTheRequestedBackupChoice) {
  EXPECT_EQ(json_of(compile_snapshot(data).session), R"({"status":"signed_out"})");
  data.session_account = "me@example.com";
  // The session shows the requested upload_all as cloud, and false as local, without any saved
  // automation settings.
  data.upload_all = true;
  EXPECT_EQ(json_of(compile_snapshot(data).session), R"({"status":"signed_in","account":"me@example.com","backup":"cloud"})");
  data.upload_all = false;
  EXPECT_EQ(compile_snapshot(data).session.signed_in->backup, BackupMode::local);
}

TEST_F(SnapshotCompilationTest, StaleChatAnswerShowsLoading) {
  add(entry(SourceKind::codex, "a", true, kNow));
  data.chat_results = ChatPageResult{{"codex/a"}, {}, {SearchNotice::remote_unavailable(RemoteSearchNotice::signed_out)},
                                     std::nullopt, 4, 1};
  // The stored result answers request 4 while the current request is 5. None of its chats, results
  // or notices are shown, and the page reports the request's number, query and filter with loading
  // set and total 0.
  data.chat_request.request_id = 5;
  data.chat_request.query = "new";
  data.chat_request.number = 2;
  data.chat_request.filter = ChatFilter::uploaded;
  data.chat_request.worktree_path = "/w";
  AppSnapshot s = compile_snapshot(data);
  EXPECT_TRUE(s.chats.empty());
  EXPECT_TRUE(s.search_results.empty());
  EXPECT_TRUE(s.search_notices.empty());
  EXPECT_EQ(json_of(s.chat_page),
            R"({"number":2,"size":20,"total":0,"loading":true,"request_id":5,"query":"new","filter":"uploaded","project_id":null,"error":null})");
}

// A service that could not start answers nothing: both pages show why instead of loading.
TEST_F(SnapshotCompilationTest, AFailedServiceFailsThePagesItNeverAnswers) {
  data.app_error = "local MCP server failed: port 1 in use";
  AppSnapshot s = compile_snapshot(data);
  for (const PageState* page : {&s.chat_page, &s.project_page}) {
    EXPECT_FALSE(page->loading);
    ASSERT_TRUE(page->error);
    // The diagnostic is the application error text verbatim.
    EXPECT_EQ(page->error->diagnostic, "local MCP server failed: port 1 in use");
  }
}

TEST_F(SnapshotCompilationTest, CurrentChatAnswerIsShownFromTheCatalog) {
  add(entry(SourceKind::codex, "a", true, kNow));
  add(entry(SourceKind::codex, "b", true, kNow));
  ChatEntry outside = entry(SourceKind::claude_code, "x", false, std::nullopt);
  ChatPageResult result;
  // Chats follow the result's key order, b before a. A key missing from the catalog is dropped, so
  // two rows remain.
  result.chat_keys = {"codex/b", "codex/removed", "codex/a"};
  result.search_results = {ChatSearchResult{"msg_1", *data.entries.find("codex/a"), "user", "t", "x"},
                           ChatSearchResult{"msg_2", outside, "tool", "t", "y"}};
  // A failure on the current request still shows its chats; it becomes a query_failed error on the
  // page. The page's total comes from the result and its project id from the request.
  result.failure = "partial";
  result.request_id = 3;
  result.total = 57;
  data.chat_results = result;
  data.chat_request.request_id = 3;
  data.chat_request.project_id = "github:u/r";
  AppSnapshot s = compile_snapshot(data);
  ASSERT_EQ(s.chats.size(), 2u);
  EXPECT_EQ(s.chats[0].id, "codex/b");
  EXPECT_EQ(s.chats[1].id, "codex/a");
  EXPECT_FALSE(s.chats[0].uploaded);  // the stored flag gives way to the (missing) fact
  ASSERT_EQ(s.search_results.size(), 2u);
  EXPECT_EQ(s.search_results[0].chat, *projected_entry(data, "codex/a"));
  EXPECT_EQ(s.search_results[1].chat, outside);
  EXPECT_EQ(json_of(s.chat_page),
            R"({"number":0,"size":20,"total":57,"loading":false,"request_id":3,"query":"","filter":"all","project_id":"github:u/r","error":{"kind":"query_failed","diagnostic":"partial"}})");

  // A chat that only a search result names can still be the selected one.
  data.selected_chat = "claude-code/x";
  // selected_chat is looked up among the current search results as well as the catalog.
  EXPECT_EQ(compile_snapshot(data).selected_chat, outside);
  // Raising the request id makes the result stale, so the chat outside the catalog can no longer
  // be found.
  data.chat_request.request_id = 4;
  EXPECT_FALSE(compile_snapshot(data).selected_chat);
}

TEST_F(SnapshotCompilationTest, ProjectPageAndCleanupPage) {
  // The project result answers request 2, the current one, so the page stops loading and takes its
  // total of 1 from the result.
  data.project_results = ProjectPageResult{{ProjectEntry{"github:u/r", "r", 3, {}}}, std::nullopt, 2, 1};
  data.project_request.request_id = 2;
  add(entry(SourceKind::codex, "old", true, kNow));
  // codex/gone is not in the catalog, so it is dropped from the cleanup rows.
  data.cleanup_page_keys = {"codex/gone", "codex/old"};
  data.cleanup_request = PageRequest{"q", "github:u/r", "/w", 1, 20, 6, ChatFilter::local};
  data.cleanup_total = 21;
  data.cleanup = CleanupUpdate::ready(1, 100);
  AppSnapshot s = compile_snapshot(data);
  ASSERT_EQ(s.projects.size(), 1u);
  EXPECT_FALSE(s.project_page.loading);
  EXPECT_EQ(s.project_page.total, 1u);
  ASSERT_EQ(s.cleanup_chats.size(), 1u);
  EXPECT_EQ(s.cleanup_chats[0].id, "codex/old");
  // The page takes number, size, request id, query and total from the cleanup request and
  // cleanup_total. It still shows the uploaded filter and a null project id, whatever the request
  // holds.
  EXPECT_EQ(json_of(s.cleanup_page),
            R"({"number":1,"size":20,"total":21,"loading":false,"request_id":6,"query":"q","filter":"uploaded","project_id":null,"error":null})");
  EXPECT_EQ(s.cleanup, CleanupUpdate::ready(1, 100));
  // catalog_total counts catalog entries, here only codex/old.
  EXPECT_EQ(s.catalog_total, 1u);
}

TEST_F(SnapshotCompilationTest, RelatedChatsPageIsKeptWithinTheLastPage) {
  add(entry(SourceKind::codex, "parent", true, kNow));
  ChatEntry child = entry(SourceKind::codex, "root", true, kNow);
  child.subagent = SubagentInfo{"codex/parent", std::nullopt, std::nullopt};
  add(child);
  // Creates 45 child keys, c01 to c45. Zero padding keeps key order equal to numeric order, and
  // key + 6 skips the "codex/" prefix so the entry's id is the bare name.
  ChildKeys children;
  for (int i = 1; i <= 45; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "codex/c%02d", i);
    children.insert_or_assign(key, {});
    if (i != 43) add(entry(SourceKind::codex, key + 6, true, kNow));  // one child left the catalog
  }
  data.children.insert_or_assign("codex/root", children);
  data.selected_chat = "codex/root";
  // Page 7 is past the end: 45 keys at 20 per page make pages 0 to 2, so it is clamped to 2. The
  // total counts keys, including c43, which has no entry, so page 2 holds c41 to c45 without c43.
  data.related_page = 7;
  RelatedChats related = compile_snapshot(data).related;
  EXPECT_EQ(related.page, (RelatedPageState{2, 20, 45}));
  std::vector<std::string> ids;
  for (const ChatEntry& e : related.chats) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"codex/c41", "codex/c42", "codex/c44", "codex/c45"}));
  ASSERT_TRUE(related.parent);
  // The parent is found through the selected chat's subagent parent key.
  EXPECT_EQ(related.parent->id, "codex/parent");

  data.related_page = 1;
  // compile_related builds the same part on its own. Page 1 holds c21 to c40.
  related = compile_related(data);
  EXPECT_EQ(related.page.number, 1u);
  EXPECT_EQ(related.chats.size(), 20u);
  EXPECT_EQ(related.chats.front().id, "codex/c21");

  // The parent has no children key and no subagent info, so the stored page 1 collapses to 0 with
  // total 0.
  data.selected_chat = "codex/parent";
  related = compile_related(data);
  EXPECT_EQ(related.page, (RelatedPageState{0, 20, 0}));
  EXPECT_FALSE(related.parent);
  EXPECT_TRUE(related.chats.empty());
}

TEST_F(SnapshotCompilationTest, UnchangedDataCompilesToEqualSnapshots) {
  add(entry(SourceKind::codex, "a", true, kNow));
  data.session_account = "me";
  data.revision = 12;
  data.notifications = {Notification{12, NotificationKind::view_unavailable(), 3.5}};
  data.chat_results = ChatPageResult{{"codex/a"}, {}, {}, std::nullopt, 0, 1};
  StoreData copy = data;
  // Equal data compiles to equal snapshots.
  EXPECT_EQ(compile_snapshot(data), compile_snapshot(copy));
  copy.entries.insert_or_assign("codex/b", entry(SourceKind::codex, "b", true, kNow));
  EXPECT_NE(compile_snapshot(data), compile_snapshot(copy));
  // Adding to the copy changes its snapshot while the original keeps its one entry, so the copy
  // shares no map with it.
  EXPECT_EQ(data.entries.size(), 1u);
}

}  // namespace
}  // namespace norvane::desktop
