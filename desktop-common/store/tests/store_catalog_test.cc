/*
 * Exercises ApplicationStore through its public calls: discovery and trace observation, merging a
 * stored catalog, indexing passes tagged with account generations, search service starts, turbo,
 * account changes, preference and setup counters, update checks and loading saved state. The
 * fixture writes real chat files in a temporary directory, so the observations the store takes
 * from disk match the traces. State is read back through read() and snapshot(), and comparing
 * revisions before and after a call shows whether the store published a change.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "desktop-common/store/application_store.h"
#include "desktop-common/tests/record_test_util.h"
#include "common/tests/temporary_directory.h"

namespace norvane::desktop {
namespace {

using common_api::SourceKind;
using testing::chat_id;

namespace fs = std::filesystem;

// Parses the text with value(), so each string passed here must be a valid project id.
common_api::ProjectId project(std::string_view text) { return common_api::ProjectId::from_str(text).value(); }

class StoreCatalogTest : public ::testing::Test {
 protected:

  // A chat file on disk and its trace.
  LocalTrace trace(const std::string& id, std::string title = "A title") {
    // The file is written only when missing, so a second trace for the same id keeps the file and
    // the times already observed.
    fs::path path = root_ / (id + ".jsonl");
    if (!fs::exists(path)) std::ofstream(path) << "{}\n";
    LocalTrace t;
    t.chat_id = chat_id(id);
    t.path = path.string();
    t.title = std::move(title);
    t.cwd = "/w/app";
    auto observed = FileObservation::from_path(path);
    EXPECT_TRUE(observed.ok());
    // ModifiedAt holds signed seconds, which lets a test set a time before 1970.
    t.modified = ModifiedAt{static_cast<std::int64_t>(observed->modified_seconds), observed->modified_nanos};
    t.size = observed->size;
    return t;
  }

  std::optional<ChatEntry> entry(const std::string& key) {
    // The entry is copied out inside read, so it stays usable after later store changes.
    return store_.read([&](const StoreData& d) {
      const ChatEntry* e = d.entries.find(key);
      return e ? std::optional<ChatEntry>(*e) : std::nullopt;
    });
  }

  ApplicationStore store_ = ApplicationStore::create();
  // scratch_ is declared before root_, which is initialised from its path; reordering these
  // members would read the path before the directory exists.
  norvane::testing::TemporaryDirectory scratch_{"norvane-catalog"};
  fs::path root_ = scratch_.path();
};

TEST_F(StoreCatalogTest, RepeatedDiscoveryOfUnchangedFilesPublishesNothing) {
  std::vector<LocalTrace> traces{trace("a"), trace("b")};
  ASSERT_TRUE(store_.observe_discovery(traces).ok());
  auto first = store_.snapshot();
  EXPECT_TRUE(first->catalog_loaded);
  EXPECT_EQ(first->catalog_total, 2u);
  ASSERT_TRUE(store_.observe_discovery(traces).ok());
  // A second discovery of the same unchanged files must not raise the revision.
  EXPECT_EQ(store_.snapshot()->revision, first->revision);
}

TEST_F(StoreCatalogTest, DiscoveredTitlesAreKeptNewAndTidiedWhenKnown) {
  ASSERT_TRUE(store_.observe_traces({trace("a", "  Fix   the\tbug ")}).ok());
  // The first sighting keeps the title as given. Once the chat is known, the same title comes back
  // with whitespace runs collapsed to one space and the ends trimmed.
  EXPECT_EQ(entry("codex/a")->title, "  Fix   the\tbug ");
  ASSERT_TRUE(store_.observe_traces({trace("a", "  Fix   the\tbug ")}).ok());
  EXPECT_EQ(entry("codex/a")->title, "Fix the bug");
}

TEST_F(StoreCatalogTest, OlderRepositoryIdentityIsKeptUnlessTheFileRecordedItsRemote) {
  LocalTrace t = trace("a");
  t.project_id = project("repository:github.com/acme/old");
  ASSERT_TRUE(store_.observe_traces({t}).ok());
  t.project_id = project("path:/w/app");
  ASSERT_TRUE(store_.observe_traces({t}).ok());
  // A path-based id does not replace a repository id already recorded.
  EXPECT_EQ(entry("codex/a")->project_id, "repository:github.com/acme/old");
  t.project_id = project("repository-v2:github.com/acme/new");
  t.project_from_remote = true;
  ASSERT_TRUE(store_.observe_traces({t}).ok());
  // With project_from_remote set, the newer repository id replaces it, and the project info is
  // rebuilt from that id.
  EXPECT_EQ(entry("codex/a")->project_id, "repository-v2:github.com/acme/new");
  EXPECT_EQ(entry("codex/a")->project, ProjectInfo(GithubProject{"acme", "new"}));
}

TEST_F(StoreCatalogTest, UndiscoveredChatsBecomeRemoteOrLeave) {
  LocalTrace deleted = trace("deleted");
  LocalTrace moved = trace("moved");
  ASSERT_TRUE(store_.observe_discovery({deleted, moved}).ok());
  store_.commit([](StoreData& d) { d.backup_facts.insert_or_assign("codex/moved", BackupFact{std::nullopt, true}); });
  store_.select_chat("codex/moved");
  fs::remove(deleted.path);
  ASSERT_TRUE(store_.observe_discovery({}).ok());

  std::optional<ChatEntry> gone = entry("codex/deleted");
  ASSERT_TRUE(gone);
  // A chat whose file was deleted stays in the catalog as a non-local chat with no observation.
  EXPECT_FALSE(gone->local);
  EXPECT_FALSE(gone->observation);
  // The file still exists but discovery no longer reports it: the chat leaves with its facts.
  EXPECT_FALSE(entry("codex/moved"));
  EXPECT_FALSE(store_.read([](const StoreData& d) { return d.backup_facts.contains("codex/moved"); }));
  // Removing the chat also clears the selection that pointed at it.
  EXPECT_FALSE(store_.snapshot()->selected_chat);
}

TEST_F(StoreCatalogTest, AChatFileFromBefore1970IsSkippedAndCounted) {
  LocalTrace old = trace("old");
  old.modified.seconds = -5;
  // A modification time of -5 seconds is rejected for that trace only. The other two are
  // catalogued, one error is counted, and its message names the file.
  ASSERT_TRUE(store_.observe_traces({trace("a"), old, trace("b")}).ok());
  auto s = store_.snapshot();
  EXPECT_EQ(s->catalog_total, 2u);
  EXPECT_TRUE(s->catalog_loaded);
  StoreData data = store_.read([](const StoreData& d) { return d; });
  EXPECT_EQ(data.local_metrics.errors, 1u);
  EXPECT_EQ(data.local_error, "invalid local state: " + old.path + ": file modification time predates 1970");
}

TEST_F(StoreCatalogTest, AStoredChatWhoseFileIsFrom1960IsSkippedAndCounted) {
  LocalTrace kept = trace("kept");
  LocalTrace old = trace("old");
  // Both the access and modification times are set to -300,000,000 seconds, so the store reads a
  // pre-1970 time from the disk itself rather than from a trace.
  struct timespec times[2] = {{-300'000'000, 0}, {-300'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, old.path.c_str(), times, 0), 0);
  DesktopState state;
  state.traces = {{"codex/kept", StoredTrace{SourceKind::codex, chat_id("kept"), kept.path}},
                  {"codex/old", StoredTrace{SourceKind::codex, chat_id("old"), old.path}}};
  ASSERT_TRUE(store_.observe_catalog(state, 0).ok());
  EXPECT_TRUE(entry("codex/kept"));
  EXPECT_FALSE(entry("codex/old"));
  EXPECT_TRUE(store_.snapshot()->catalog_loaded);
  EXPECT_EQ(store_.read([](const StoreData& d) { return d.local_metrics.errors; }), 1u);
}

TEST_F(StoreCatalogTest, AnUploadRefreshesOnlyAnUploadedChatsPageItCanChange) {
  ASSERT_TRUE(store_.observe_traces({trace("a"), trace("b")}).ok());
  store_.account_changed("ana");
  // Requests a chat page with the given filter and query, records an upload for one chat, and
  // returns how much catalog_revision rose.
  auto revision_after_upload = [&](ChatFilter filter, std::string query, const std::string& id) {
    EXPECT_TRUE(store_.request_chat_page_scoped(0, query, filter, std::nullopt, std::nullopt).ok());
    std::uint64_t before = store_.read([](const StoreData& d) { return d.catalog_revision; });
    store_.upload_recorded_with_progress(trace(id), FileObservation{1, 2, 3}, 1, BackupSummary{});
    return store_.read([](const StoreData& d) { return d.catalog_revision; }) - before;
  };
  EXPECT_EQ(revision_after_upload(ChatFilter::all, "x", "a"), 0u);
  // Under the uploaded filter with a query, a newly uploaded chat can join the page, so the
  // revision rises once; under all, it does not.
  EXPECT_EQ(revision_after_upload(ChatFilter::uploaded, "x", "b"), 1u);
  // Already uploaded: the page cannot change.
  EXPECT_EQ(revision_after_upload(ChatFilter::uploaded, "", "b"), 0u);
}

TEST_F(StoreCatalogTest, StoredCatalogOnlyAddsChatsAndRefreshesBackupFacts) {
  LocalTrace known = trace("known");
  ASSERT_TRUE(store_.observe_traces({known}).ok());
  auto observation = FileObservation::from_path(known.path);
  ASSERT_TRUE(observation.ok());

  DesktopState state;
  state.backup_account = BackupAccount{"https://api.norvane.dev", "user_01"};
  StoredTrace stored_known{SourceKind::codex, chat_id("known"), known.path, "/elsewhere", std::nullopt, "Stored title"};
  stored_known.uploaded_observation = *observation;
  stored_known.uploaded_hash = common_api::ContentHash::from_str(std::string(64, 'a')).value();
  // This path is never written, so the chat taken from the stored state is not local.
  StoredTrace stored_new{SourceKind::claude_code, chat_id("new"), (root_ / "gone.jsonl").string()};
  stored_new.title = "From state";
  state.traces = {{"claude-code/new", stored_new}, {"codex/known", stored_known}};

  // A stale generation changes no entry but still marks the catalog loaded.
  ApplicationStore fresh = ApplicationStore::create();
  ASSERT_TRUE(fresh.observe_catalog(state, 7).ok());
  EXPECT_EQ(fresh.snapshot()->catalog_total, 0u);
  EXPECT_TRUE(fresh.snapshot()->catalog_loaded);

  // The known chat keeps its discovered title, and the unknown one is added as not local with its
  // stored title. The known chat's backup fact is rebuilt from the stored uploaded observation.
  ASSERT_TRUE(store_.observe_catalog(state, 0).ok());
  EXPECT_EQ(entry("codex/known")->title, "A title");
  EXPECT_EQ(entry("claude-code/new")->title, "From state");
  EXPECT_FALSE(entry("claude-code/new")->local);
  auto fact = store_.read([](const StoreData& d) { return *d.backup_facts.find("codex/known"); });
  EXPECT_EQ(fact, (BackupFact{*observation, true}));
}

TEST_F(StoreCatalogTest, IndexingCountsOnlyTheCurrentGeneration) {
  LocalTrace t = trace("a");
  // indexing_started(2) gives progress out of 2. The second argument of indexing_chat is the
  // account generation the report belongs to.
  store_.indexing_started(2);
  store_.indexing_chat(t, 0, LocalIndexReport{.observation = FileObservation{3, 1'700'000'000, 0}, .checked = 4, .new_messages = 2});
  store_.account_changed("ana");
  // This report carries the old generation 0 after the account change, so it is dropped. The
  // change also cleared checked.
  store_.indexing_chat(t, 0, LocalIndexReport{.checked = 9, .new_messages = 9, .changing = 9});
  StoreData data = store_.read([](const StoreData& d) { return d; });
  EXPECT_EQ(data.local_metrics.checked, 0u);  // cleared by the account change, and the old report dropped
  EXPECT_EQ(data.local_metrics.progress, (ProgressCount{0, 2}));
  // The index fact from the first report survives the account change.
  EXPECT_EQ(data.index_facts.find("codex/a")->index_status, IndexStatus::indexed);

  // A failure tagged with the new generation 1 counts as an error and as one more completed chat.
  store_.indexing_chat(t, 1, std::string("line 1: invalid Codex schema"));
  data = store_.read([](const StoreData& d) { return d; });
  EXPECT_EQ(data.local_metrics.errors, 1u);
  // The error shown names the chat's file, once.
  EXPECT_EQ(data.local_error, t.path + ": line 1: invalid Codex schema");
  store_.indexing_chat(t, 1, "original chat is unavailable: " + t.path);
  EXPECT_EQ(store_.read([](const StoreData& d) { return d.local_error; }), "original chat is unavailable: " + t.path);
  // data was read before the second failure, so these checks look at the state after the first
  // failure.
  EXPECT_EQ(data.index_facts.find("codex/a")->index_status, IndexStatus::failed);
  EXPECT_EQ(data.local_metrics.progress, (ProgressCount{1, 2}));
}

// A pass that failed before it started indexing (its discovery, say) shows its failure instead of
// leaving the line on the search service starting; folders and files discovery passed over count
// as errors of the pass and show the last one's text.
TEST_F(StoreCatalogTest, FailuresAndSkippedFilesOfAPassAreShown) {
  store_.search_service_starting();
  store_.search_service_ready();
  // A ready service with no pass yet still shows starting.
  EXPECT_EQ(store_.snapshot()->local.kind, StatusKind::search_service_starting);
  store_.indexing_failed("could not access /h/.codex/sessions: Input/output error");
  EXPECT_EQ(store_.snapshot()->local.kind, StatusKind::local_index_failed);
  EXPECT_EQ(store_.snapshot()->local.error, "could not access /h/.codex/sessions: Input/output error");

  store_.indexing_started(3);
  // A pass with no skipped entries shows checking_indexed_chats. Skipped entries mark it failed
  // while it runs, with one error each and the last entry's text.
  store_.indexing_skipped({});
  EXPECT_EQ(store_.snapshot()->local.kind, StatusKind::checking_indexed_chats);
  store_.indexing_skipped({"could not access /h/a: Permission denied", "could not access /h/b: Permission denied"});
  auto snap = store_.snapshot();
  EXPECT_EQ(snap->local.kind, StatusKind::local_indexing_failed);
  EXPECT_EQ(snap->local.index_metrics.errors, 2u);
  EXPECT_EQ(snap->local.error, "could not access /h/b: Permission denied");
  // After the pass ends, the failure stays as local_index_failed.
  store_.indexing_finished();
  EXPECT_EQ(store_.snapshot()->local.kind, StatusKind::local_index_failed);
}

TEST_F(StoreCatalogTest, SearchServiceStartsAreNumbered) {
  // Three starts number the service 3. Stopping keeps that number with its message, and a later
  // ready call leaves the stopped state in place.
  for (int i = 0; i < 3; ++i) store_.search_service_starting();
  store_.search_service_stopped("engine exited");
  store_.search_service_ready();
  auto service = store_.read([](const StoreData& d) { return d.search_service; });
  EXPECT_EQ(service, SearchServiceFact::stopped("engine exited", 3));
}

TEST_F(StoreCatalogTest, TurboIsOnlyOnDuringAPass) {
  // Outside a pass, the request is ignored.
  store_.set_turbo(true);
  EXPECT_FALSE(store_.snapshot()->turbo.enabled);
  store_.indexing_started(1);
  store_.set_turbo(true);
  // The negative first figure shows as 0.
  store_.turbo_resources(-3.0f, 10);
  EXPECT_EQ(store_.snapshot()->turbo, (TurboIndexing{true, 0, 10}));
  // Finishing the only pass returns true and resets turbo to its default.
  EXPECT_TRUE(store_.indexing_finished());
  EXPECT_EQ(store_.snapshot()->turbo, TurboIndexing{});
}

TEST_F(StoreCatalogTest, TurboLastsUntilTheLastOverlappingPassEnds) {
  store_.indexing_started(4);  // the background pass
  store_.indexing_started(4);  // a scan's indexing, shut out of the index
  store_.set_turbo(true);
  // indexing_finished returns false while another pass still runs, and turbo and indexing stay on.
  EXPECT_FALSE(store_.indexing_finished()) << "the other pass still runs";
  EXPECT_TRUE(store_.snapshot()->turbo.enabled);
  EXPECT_TRUE(store_.read([](const StoreData& d) { return d.indexing; }));
  EXPECT_TRUE(store_.indexing_finished());
  EXPECT_FALSE(store_.snapshot()->turbo.enabled);

  // Passes stopped by a restart never finish; the next run counts afresh.
  store_.indexing_started(1);
  // Two passes start, the service restarts, and one more starts before it is ready. Only the pass
  // started after ready is counted, so a single finish ends turbo.
  store_.indexing_started(1);
  store_.search_service_starting();
  store_.indexing_started(1);  // an old pass not yet stopped
  store_.search_service_ready();
  store_.indexing_started(1);
  store_.set_turbo(true);
  EXPECT_TRUE(store_.indexing_finished());
  EXPECT_FALSE(store_.snapshot()->turbo.enabled);
}

TEST_F(StoreCatalogTest, AccountChangesResetTheAccountsProgress) {
  store_.account_changed("ana");
  std::uint64_t generation = store_.snapshot()->account_generation;
  store_.status(StatusSlot::account, StatusLine::of(StatusKind::signed_out), Activity::idle);
  std::uint64_t revision = store_.snapshot()->revision;
  store_.account_changed("ana");  // a session refresh: same account
  // The same account keeps its generation, clears account_status and publishes exactly one
  // revision.
  EXPECT_EQ(store_.snapshot()->account_generation, generation);
  EXPECT_FALSE(store_.snapshot()->account_status);
  EXPECT_EQ(store_.snapshot()->revision, revision + 1);

  store_.upload_all_requested(true);
  store_.upload_progress(generation, BackupSummary{3, 1, 0, 0, 0});
  store_.account_changed(std::nullopt);
  // Signing out raises the generation. Progress reported under the old generation is dropped, and
  // the earlier metrics are cleared.
  EXPECT_EQ(store_.snapshot()->account_generation, generation + 1);
  store_.upload_progress(generation, BackupSummary{3, 2, 0, 0, 0});
  EXPECT_FALSE(store_.read([](const StoreData& d) { return d.upload_metrics; }));
}

TEST_F(StoreCatalogTest, PreferencesAndSetupEndInOrder) {
  store_.upload_all_requested(false);
  store_.preference_failed();
  store_.preference_failed();
  // Two failures after one request leave the pending count at 0 rather than below it.
  EXPECT_EQ(store_.snapshot()->preferences_pending, 0u);

  store_.mcp_setup_started(McpTarget::codex);
  store_.mcp_setup_started(McpTarget::claude_code);
  store_.mcp_setup_finished(McpTarget::codex, StatusLine::of(StatusKind::agent_setup_updated));
  // Setup stays installing_mcp until every started target has finished.
  EXPECT_EQ(store_.snapshot()->activities.setup, Activity::installing_mcp);
  store_.mcp_setup_finished(McpTarget::claude_code, StatusLine::of(StatusKind::agent_setup_updated));
  EXPECT_EQ(store_.snapshot()->activities.setup, Activity::idle);

  store_.lifecycle(Lifecycle::regular);
  store_.updater_status(true, 0);
  store_.request_update_check();
  store_.request_update_check();
  // A second check while one is pending issues no new request id.
  EXPECT_EQ(store_.snapshot()->updater.request_id, 1u);
  store_.updater_status(false, 2);  // beyond the pending request
  // An answer tagged 2, beyond pending request 1, leaves the availability from the earlier answer
  // in place.
  EXPECT_TRUE(store_.snapshot()->updater.available);
}

TEST_F(StoreCatalogTest, LoadReadsSettingsBesideTheStateOnce) {
  int reads = 0;
  std::string settings_path;
  SavedStateReader reader;
  // Counts settings reads and records the path asked for.
  reader.settings = [&](const std::string& path) -> Result<AutomationSettings, DesktopError> {
    ++reads;
    settings_path = path;
    return AutomationSettings{{}, true, 1};
  };
  reader.state = [&](const std::string&) -> Result<DesktopState, DesktopError> { return DesktopState{}; };
  ASSERT_TRUE(store_.load("/s/state.json", reader).ok());
  // The settings path is the state path with .json replaced by .automation.json.
  EXPECT_EQ(settings_path, "/s/state.automation.json");
  // The upload_all saved in the settings becomes the requested choice.
  EXPECT_TRUE(store_.read([](const StoreData& d) { return d.upload_all; }));
  ASSERT_TRUE(store_.load("/s/state.json", reader).ok());
  // A second load does not read the settings again.
  EXPECT_EQ(reads, 1);
}

}  // namespace
}  // namespace norvane::desktop

namespace norvane::desktop {
namespace {

TEST_F(StoreCatalogTest, AnUnchangedDiscoveryStillSeesACatalogThatChangedMeanwhile) {
  LocalTrace a = trace("a");
  LocalTrace stray = trace("stray");
  ASSERT_TRUE(store_.observe_discovery({a}).ok());
  ASSERT_TRUE(store_.observe_discovery({a}).ok());
  // A catalog lists a chat whose file exists but which discovery does not report.
  DesktopState state;
  state.traces = {{"codex/stray", StoredTrace{SourceKind::codex, chat_id("stray"), stray.path}}};
  // The stored catalog adds stray even though discovery never reported it.
  ASSERT_TRUE(store_.observe_catalog(state, 0).ok());
  ASSERT_TRUE(entry("codex/stray"));
  ASSERT_TRUE(store_.observe_discovery({a}).ok());
  // Repeating the last discovery unchanged still removes stray, so an unchanged list is still
  // reconciled against a catalog edited since.
  EXPECT_FALSE(entry("codex/stray"));
  // And a changed list is merged.
  a.title = "New title";
  ASSERT_TRUE(store_.observe_discovery({a}).ok());
  // A changed trace list is merged, and the new title replaces the old one.
  EXPECT_EQ(entry("codex/a")->title, "New title");
}

}  // namespace
}  // namespace norvane::desktop
