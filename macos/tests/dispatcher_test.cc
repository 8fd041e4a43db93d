/*
 * Tests DispatcherStore, which admits UI actions, forwards admitted ones over a bounded channel as
 * WorkerRequests numbered by a running sequence, and shows their effect at once in the
 * AppSnapshot. It also merges the snapshots the worker sends back, each tagged with how many
 * requests the worker has processed. Harness pairs a store that uses the fixed clock kNow with
 * that channel. Tests call accept and then drain the receiver to see what was forwarded. A refused
 * action adds an action_failed notification and uses no sequence number. Merging tests cover
 * dropping stale updates, the parent's parts kept while a family is in flight, fields only the
 * parent sets, renumbering of worker notifications, worker failure, and rising revisions under
 * concurrent use.
 */
#include "macos/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "desktop-common/store/application_store.h"

namespace norvane::macos {
namespace {

using desktop::Activity;
using desktop::AppSnapshot;
using desktop::ChatEntry;
using desktop::CleanupUpdate;
using desktop::Lifecycle;
using desktop::McpTarget;
using desktop::NotificationKind;
using desktop::StatusKind;
using desktop::StatusLine;

// A fixed clock lets published_at be compared exactly.
constexpr double kNow = 1'700'000'000.5;

ChatEntry chat(std::string id) {
  ChatEntry entry;
  entry.id = std::move(id);
  return entry;
}

// What a settled worker reports: running, signed in, the index complete.
AppSnapshot worker_snapshot() {
  // The totals set below (chat 40, project 7, cleanup 9) are what the admission cases expect to be
  // kept or reused in the shown page states.
  AppSnapshot s = AppSnapshot::initial();
  s.instance_id = "worker-instance";
  s.revision = 1;
  s.lifecycle = Lifecycle::regular;
  s.session = desktop::SessionMode::signed_in_as("ada@example.com", desktop::BackupMode::local);
  s.local = StatusLine::of(StatusKind::local_index_complete);
  s.chats = {chat("c1"), chat("c2")};
  s.chat_page.loading = false;
  s.chat_page.total = 40;
  s.project_page.total = 7;
  s.cleanup_page.total = 9;
  return s;
}

struct Harness {
  // The full-queue test relies on this channel holding exactly 64 requests.
  Harness() : store(DispatcherStore::create([] { return kNow; })) {
    auto [tx, rx] = async::channel<WorkerRequest>(kRequestQueueCapacity);
    requests = std::move(tx);
    received = std::move(rx);
  }

  // The store after the worker reported `s` with nothing processed.
  explicit Harness(const AppSnapshot& s) : Harness() { store.apply_worker(WorkerUpdate{0, s}); }

  // Uses try_recv until it comes back empty, so it never blocks. Requests are returned in send
  // order.
  std::vector<WorkerRequest> drain() {
    std::vector<WorkerRequest> out;
    while (auto r = received.try_recv()) out.push_back(std::move(*r));
    return out;
  }

  DispatcherStore store;
  RequestSender requests;
  RequestReceiver received;
};

// The notification kind a refusal adds: action_failed carrying the refusal text.
NotificationKind refused(std::string_view text) { return NotificationKind::action_failed(std::string(text)); }

// ---- Admission ----

struct AdmissionCase {
  std::string name;
  std::function<void(AppSnapshot&)> worker;  // changes to the worker's settled snapshot
  std::vector<UiAction> before;               // admitted first, unprocessed
  UiAction action;
  // When set, the action must be refused with this text. When empty, it must be admitted and
  // forwarded.
  std::optional<std::string_view> refusal;
  // Stays empty for admitted actions that are forwarded without an in_flight entry, such as
  // reopening a sign-in, turbo or opening an already-selected chat.
  std::optional<ActionFamily> family = std::nullopt;
  std::function<void(AppSnapshot&)> shown = [](AppSnapshot&) {};  // the optimistic change
};

// Builds a query of exactly the given length, to probe the 4,096-byte bound from both sides.
std::string long_query(std::size_t bytes) { return std::string(bytes, 'q'); }

std::vector<AdmissionCase> admission_cases() {
  auto same = [](AppSnapshot&) {};
  auto signed_out = [](AppSnapshot& s) { s.session = desktop::SessionMode::signed_out(); };
  auto stopped = [](AppSnapshot& s) { s.local = StatusLine::failure(StatusKind::search_service_stopped, "gone"); };
  auto indexing = [](AppSnapshot& s) { s.local = StatusLine::of(StatusKind::local_indexing); };
  // Each case builds its own Harness, so the list order does not matter. The cases also fix which
  // refusal wins when several apply: a pending restart plus Quit gives kSearchServiceStarting, not
  // kNotReady.
  return {
      {"starting refuses forwarded actions", [](AppSnapshot& s) { s.lifecycle = Lifecycle::starting; }, {}, Scan{},
       refusal::kNotReady},
      {"stopped search refuses others", stopped, {}, Scan{}, refusal::kSearchServiceStopped},
      {"stopped search admits a restart", stopped, {}, RestartSearchService{}, {}, ActionFamily::search_service},
      {"second restart while starting", stopped, {RestartSearchService{}}, RestartSearchService{},
       refusal::kSearchServiceStarting},
      {"restart while starting beats not ready", stopped, {RestartSearchService{}, Quit{}}, RestartSearchService{}, refusal::kSearchServiceStarting},
      {"restart while running", same, {}, RestartSearchService{}, refusal::kSearchServiceRunning},
      {"scan signed out", signed_out, {}, Scan{}, refusal::kSignIn},
      {"scan", same, {}, Scan{}, {}, ActionFamily::scan,
       [](AppSnapshot& s) {
         s.activities.scan = Activity::scanning;
         s.upload = StatusLine::of(StatusKind::updating_chats);
       }},
      {"second scan", same, {Scan{}}, Scan{}, refusal::kScanRunning},
      {"login signed out", signed_out, {}, Login{}, {}, ActionFamily::account,
       [](AppSnapshot& s) {
         s.activities.account = Activity::signing_in;
         s.account_status = StatusLine::of(StatusKind::updating_chats);
       }},
      {"login while signing in", same, {Login{}}, Login{}, refusal::kAccountBusy},
      {"reopen without sign-in", same, {}, ReopenLogin{}, refusal::kNotSigningIn},
      {"reopen during sign-in", same, {Login{}}, ReopenLogin{}, {}, {}},
      {"logout signed out", signed_out, {}, Logout{}, refusal::kSignIn},
      {"logout", same, {}, Logout{}, {}, ActionFamily::account,
       [](AppSnapshot& s) {
         s.activities.account = Activity::signing_out;
         s.account_status = StatusLine::of(StatusKind::signing_out);
       }},
      {"cleanup preview signed out", signed_out, {}, CleanupPreview{}, refusal::kSignIn},
      {"cleanup preview", same, {}, CleanupPreview{desktop::CleanupScope::all}, {}, ActionFamily::cleanup,
       [](AppSnapshot& s) {
         s.activities.cleanup = Activity::cleaning_up;
         s.cleanup = CleanupUpdate::checking();
       }},
      {"cleanup while cleaning up", same, {CleanupPreview{}}, Cleanup{}, refusal::kCleanupBusy},
      {"cleanup of a ready preview", [](AppSnapshot& s) { s.cleanup = CleanupUpdate::ready(3, 4096); }, {},
       Cleanup{}, {}, ActionFamily::cleanup,
       [](AppSnapshot& s) {
         s.activities.cleanup = Activity::cleaning_up;
         // A ready preview's two counts, 3 and 4096, carry straight into the removing state.
         s.cleanup = CleanupUpdate::removing(3, 4096);
       }},
      {"cleanup without a preview", same, {}, Cleanup{}, {}, ActionFamily::cleanup,
       [](AppSnapshot& s) {
         s.activities.cleanup = Activity::cleaning_up;
         // With no preview, the count comes from cleanup_page.total, which is 9 in
         // worker_snapshot, and the second value is 0.
         s.cleanup = CleanupUpdate::removing(9, 0);
       }},
      {"cleanup page signed out", signed_out, {}, CleanupPage{1, ""}, refusal::kSignIn},
      {"cleanup page", [](AppSnapshot& s) { s.cleanup_chats = {chat("old")}; }, {}, CleanupPage{2, "x"}, {},
       ActionFamily::cleanup,
       [](AppSnapshot& s) {
         s.cleanup_chats.clear();
         // Old rows are cleared, the kept total 9 stays, loading is set, and the fifth value, 1,
         // is the sequence of this request.
         s.cleanup_page = desktop::PageState{2, 20, 9, true, 1, "x", desktop::ChatFilter::all, {}, {}};
       }},
      {"upload all signed out", signed_out, {}, UploadAll{true}, refusal::kSignIn},
      {"upload all", same, {}, UploadAll{true}, {}, ActionFamily::preferences,
       [](AppSnapshot& s) { s.preferences_pending = 1; }},
      {"upload all while saving", same, {UploadAll{true}}, UploadAll{false}, refusal::kPreferenceSaving},
      {"install codex", same, {}, InstallMcp{McpTarget::codex}, {}, ActionFamily::agent_setup_codex,
       [](AppSnapshot& s) {
         s.mcp_setup.codex = true;
         s.activities.setup = Activity::installing_mcp;
         s.setup_status = StatusLine::connecting_agent(McpTarget::codex);
       }},
      {"install codex twice", same, {InstallMcp{McpTarget::codex}}, InstallMcp{McpTarget::codex},
       refusal::kAgentSetupBusy},
      {"install claude during codex", same, {InstallMcp{McpTarget::codex}}, InstallMcp{McpTarget::claude_code}, {},
       ActionFamily::agent_setup_claude_code,
       [](AppSnapshot& s) {
         s.mcp_setup.claude_code = true;
         // Claude Code has its own family, so it is admitted during a Codex install. The setup
         // activity is already installing_mcp, so only the flag and status change.
         s.setup_status = StatusLine::connecting_agent(McpTarget::claude_code);
       }},
      {"turbo on while not indexing", same, {}, SetTurboIndexing{true}, refusal::kTurboUnavailable},
      {"turbo on while indexing", indexing, {}, SetTurboIndexing{true}, {}, {},
       [](AppSnapshot& s) { s.turbo.enabled = true; }},
      {"turbo on after failed indexing",
       [](AppSnapshot& s) { s.local = StatusLine::index_failure(StatusKind::local_indexing_failed, {}, "e"); }, {},
       SetTurboIndexing{true}, {}, {}, [](AppSnapshot& s) { s.turbo.enabled = true; }},
      {"turbo off whatever the index",
       [](AppSnapshot& s) {
         // Turning turbo off resets the whole TurboIndexing to its default, including the
         // non-default numbers set here.
         s.turbo = desktop::TurboIndexing{true, 35.5F, 1024};
       },
       {}, SetTurboIndexing{false}, {}, {}, [](AppSnapshot& s) { s.turbo = desktop::TurboIndexing{}; }},
      {"chat page keeps the total for the same query", same, {}, ChatPage{3, "", desktop::ChatFilter::all, {}, {}},
       {}, ActionFamily::chat_page,
       [](AppSnapshot& s) {
         s.chats.clear();
         // The query is still "", so the total 40 from worker_snapshot is kept.
         s.chat_page = desktop::PageState{3, 20, 40, true, 1, "", desktop::ChatFilter::all, {}, {}};
       }},
      {"chat page drops the total for a new query",
       [](AppSnapshot& s) {
         s.search_results = {desktop::ChatSearchResult{"m", chat("c3"), "user", "", "t"}};
         s.search_notices = {desktop::SearchNotice{}};
       },
       {}, ChatPage{0, "rust", desktop::ChatFilter::local, "p1", "/w"}, {}, ActionFamily::chat_page,
       [](AppSnapshot& s) {
         s.chats.clear();
         s.search_results.clear();
         s.search_notices.clear();
         // A new query zeroes the total and clears search results and notices. The action's "/w"
         // argument does not appear in the shown page state.
         s.chat_page = desktop::PageState{0, 20, 0, true, 1, "rust", desktop::ChatFilter::local, "p1", {}};
       }},
      {"query of 4,096 bytes", same, {}, ChatPage{0, long_query(4096), desktop::ChatFilter::all, {}, {}}, {},
       ActionFamily::chat_page,
       [](AppSnapshot& s) {
         s.chats.clear();
         s.chat_page = desktop::PageState{0, 20, 0, true, 1, long_query(4096), desktop::ChatFilter::all, {}, {}};
       }},
      {"query of 4,097 bytes", same, {}, ChatPage{0, long_query(4097), desktop::ChatFilter::all, {}, {}},
       refusal::kPageTooLarge},
      {"largest page number", same, {}, ProjectPage{desktop::kMaxPageNumber, ""}, {}, ActionFamily::project_page,
       [](AppSnapshot& s) {
         // Exactly kMaxPageNumber is admitted, and the project total 7 is kept.
         s.project_page = desktop::PageState{desktop::kMaxPageNumber, 20, 7, true, 1, "", {}, {}, {}};
       }},
      {"page number past the bound", same, {}, ProjectPage{desktop::kMaxPageNumber + 1, ""},
       refusal::kPageTooLarge},
      {"project query too long", same, {}, ProjectPage{0, long_query(4097)}, refusal::kPageTooLarge},
      {"related page past the bound", same, {}, RelatedPage{desktop::kMaxPageNumber + 1}, refusal::kPageTooLarge},
      {"related page", same, {}, RelatedPage{desktop::kMaxPageNumber}, {}, ActionFamily::chat_detail},
      {"open a listed chat",
       [](AppSnapshot& s) {
         s.related.chats = {chat("sub")};
         s.related.page.total = 1;
       },
       {}, OpenChat{"c2"}, {}, ActionFamily::chat_detail,
       [](AppSnapshot& s) {
         s.selected_chat = chat("c2");
         // Opening a chat from the list selects it and clears the related chats that were shown
         // for the previous one.
         s.related = desktop::RelatedChats{};
       }},
      {"open a search hit",
       [](AppSnapshot& s) { s.search_results = {desktop::ChatSearchResult{"m", chat("hit"), "user", "", "t"}}; },
       {}, OpenChat{"hit"}, {}, ActionFamily::chat_detail, [](AppSnapshot& s) { s.selected_chat = chat("hit"); }},
      {"open the selected chat again", [](AppSnapshot& s) { s.selected_chat = chat("kept"); }, {}, OpenChat{"kept"},
       {}, ActionFamily::chat_detail},
      {"open an unknown chat", [](AppSnapshot& s) { s.selected_chat = chat("kept"); }, {}, OpenChat{"nowhere"}, {},
       ActionFamily::chat_detail, [](AppSnapshot& s) { s.selected_chat.reset(); }},
  };
}

TEST(DispatcherAdmission, RefusesOrAdmitsByTheChecksInOrder) {
  for (auto& c : admission_cases()) {
    SCOPED_TRACE(c.name);
    auto worker = worker_snapshot();
    c.worker(worker);
    Harness h(worker);
    // Earlier actions are admitted first, and the state is then captured and the channel drained,
    // so only the action under test is measured.
    for (auto& earlier : c.before) h.store.accept(earlier, h.requests);
    auto before = h.store.state();
    h.drain();

    // accept returns false for every action in this table, whether it is admitted or refused.
    EXPECT_FALSE(h.store.accept(c.action, h.requests));

    auto after = h.store.state();
    auto expected = before.snapshot;
    auto sent = h.drain();
    if (c.refusal) {
      // The refusal notification takes the next parent notification id and the fixed time.
      expected.notifications.push_back({before.last_notification_id + 1, refused(*c.refusal), kNow});
      EXPECT_EQ(after.sequence, before.sequence);
      EXPECT_EQ(after.in_flight, before.in_flight);
      EXPECT_TRUE(sent.empty());
    } else {
      c.shown(expected);
      EXPECT_EQ(after.sequence, before.sequence + 1);
      ASSERT_EQ(sent.size(), 1U);
      // The forwarded request pairs the new sequence with the action unchanged.
      EXPECT_EQ(sent[0], (WorkerRequest{after.sequence, c.action}));
      auto in_flight = before.in_flight;
      // Only the family's entry changes, to the new sequence.
      if (c.family) in_flight[*c.family] = after.sequence;
      EXPECT_EQ(after.in_flight, in_flight);
    }
    // Admission bumps the revision, so it is copied over before the full snapshot comparison.
    expected.revision = after.snapshot.revision;
    EXPECT_EQ(after.snapshot, expected);
    // The published snapshot must equal the one in state().
    EXPECT_EQ(*h.store.snapshot(), after.snapshot);
  }
}

TEST(DispatcherAdmission, TypingSendsEachKeystrokeInOrder) {
  Harness h(worker_snapshot());
  h.store.accept(ChatPage{0, "r", desktop::ChatFilter::all, {}, {}}, h.requests);
  h.store.accept(ChatPage{0, "ru", desktop::ChatFilter::all, {}, {}}, h.requests);
  auto sent = h.drain();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[0].sequence, 1U);
  EXPECT_EQ(sent[1].sequence, 2U);
  auto state = h.store.state();
  // The second keystroke replaces the family's entry, and the shown page carries request id 2. Its
  // total is 0 because the query differs from the previous one.
  EXPECT_EQ(state.in_flight.at(ActionFamily::chat_page), 2U);
  EXPECT_EQ(state.snapshot.chat_page.request_id, 2U);
  EXPECT_EQ(state.snapshot.chat_page.total, 0U);
}

TEST(DispatcherAdmission, AFullQueueRefusesWithoutUsingASequenceNumber) {
  Harness h(worker_snapshot());
  // Nothing is drained, so these 64 requests fill the queue.
  for (int i = 0; i < 64; ++i) h.store.accept(ProjectPage{0, ""}, h.requests);
  EXPECT_EQ(h.store.state().sequence, 64U);

  h.store.accept(ProjectPage{1, ""}, h.requests);
  auto state = h.store.state();
  EXPECT_EQ(state.sequence, 64U);
  // The refused request leaves the family's last sequence at 64.
  EXPECT_EQ(state.in_flight.at(ActionFamily::project_page), 64U);
  EXPECT_EQ(state.snapshot.notifications.back().kind, refused(refusal::kBusy));

  // Taking one request frees one slot, so the next accept gets sequence 65.
  ASSERT_TRUE(h.received.try_recv().ok());  // the writer takes one
  h.store.accept(ProjectPage{1, ""}, h.requests);
  EXPECT_EQ(h.store.state().sequence, 65U);

  // With the receiver closed, sends fail and the action is refused with the same kBusy text as a
  // full queue.
  h.received.close();
  h.store.accept(ProjectPage{2, ""}, h.requests);
  EXPECT_EQ(h.store.state().sequence, 65U);
  EXPECT_EQ(h.store.snapshot()->notifications.back().kind, refused(refusal::kBusy));
}

TEST(DispatcherAdmission, QuitWorksInEveryStateAndIsNeverForwarded) {
  Harness starting;
  // Quit returns true and sets quitting, even before any worker snapshot has arrived.
  EXPECT_TRUE(starting.store.accept(Quit{}, starting.requests));
  EXPECT_EQ(starting.store.snapshot()->lifecycle, Lifecycle::quitting);

  Harness failed(worker_snapshot());
  failed.store.worker_failed("worker disconnected");
  EXPECT_TRUE(failed.store.accept(Quit{}, failed.requests));
  EXPECT_EQ(failed.store.snapshot()->lifecycle, Lifecycle::quitting);
  EXPECT_FALSE(failed.store.accept(Scan{}, failed.requests));
  EXPECT_EQ(failed.store.snapshot()->notifications.back().kind, refused(refusal::kWorkerFailed));

  EXPECT_TRUE(starting.drain().empty());
  EXPECT_TRUE(failed.drain().empty());
  // Neither Quit nor a refused action uses a sequence number.
  EXPECT_EQ(failed.store.state().sequence, 0U);
}

// ---- Local actions ----

TEST(DispatcherLocal, NotificationsAreTheParentsAndBounded) {
  Harness h(worker_snapshot());
  // 101 notifications against a cap of 100 drop the oldest, leaving ids 2 to 101.
  for (int i = 0; i < 101; ++i) {
    h.store.accept(PublishNotification{NotificationKind::copied(desktop::CopySubject::branch)}, h.requests);
  }
  auto s = h.store.snapshot();
  ASSERT_EQ(s->notifications.size(), 100U);
  EXPECT_EQ(s->notifications.front().id, 2U);
  EXPECT_EQ(s->notifications.back().id, 101U);
  EXPECT_EQ(s->notifications.back().published_at, kNow);

  auto revision = s->revision;
  // Dismissing an id that is not present changes nothing, not even the revision. A real dismissal
  // bumps the revision by one.
  h.store.accept(DismissNotification{1}, h.requests);  // already gone
  EXPECT_EQ(h.store.snapshot()->revision, revision);
  h.store.accept(DismissNotification{50}, h.requests);
  EXPECT_EQ(h.store.snapshot()->notifications.size(), 99U);
  EXPECT_EQ(h.store.snapshot()->revision, revision + 1);
  EXPECT_TRUE(h.drain().empty());
}

TEST(DispatcherLocal, UpdaterHandshake) {
  struct Case {
    std::string name;
    Lifecycle lifecycle;
    desktop::UpdaterState updater;
    UiAction action;
    desktop::UpdaterState expected;
  };
  using U = desktop::UpdaterState;
  // A check starts only when the updater is available, the lifecycle is regular and no check is
  // pending (request_id equals completed_id), and it raises request_id. A status is taken only if
  // its id lies between completed_id and request_id, and it sets available and completed_id.
  // Example: {true, 3, 2} with status {false, 3} gives {false, 3, 3}.
  std::vector<Case> cases{
      {"check starts", Lifecycle::regular, U{true, 2, 2}, CheckForUpdates{}, U{true, 3, 2}},
      {"check pending", Lifecycle::regular, U{true, 3, 2}, CheckForUpdates{}, U{true, 3, 2}},
      {"updater unavailable", Lifecycle::regular, U{false, 2, 2}, CheckForUpdates{}, U{false, 2, 2}},
      {"check before regular", Lifecycle::starting, U{true, 2, 2}, CheckForUpdates{}, U{true, 2, 2}},
      {"status completes", Lifecycle::regular, U{true, 3, 2}, UpdaterStatus{false, 3}, U{false, 3, 3}},
      {"status in any lifecycle", Lifecycle::starting, U{false, 0, 0}, UpdaterStatus{true, 0}, U{true, 0, 0}},
      {"status below completed", Lifecycle::regular, U{true, 3, 2}, UpdaterStatus{false, 1}, U{true, 3, 2}},
      {"status above requested", Lifecycle::regular, U{true, 3, 2}, UpdaterStatus{false, 4}, U{true, 3, 2}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(worker_snapshot());
    // The handshake is the parent's alone, so it is set up through the parent's own actions.
    h.store.accept(UpdaterStatus{true, 0}, h.requests);
    for (std::uint64_t id = 1; id <= c.updater.request_id; ++id) {
      h.store.accept(CheckForUpdates{}, h.requests);
      if (id <= c.updater.completed_id) h.store.accept(UpdaterStatus{true, id}, h.requests);
    }
    // Sets the case's availability without moving completed_id, which already equals this id.
    h.store.accept(UpdaterStatus{c.updater.available, c.updater.completed_id}, h.requests);
    auto worker = worker_snapshot();
    worker.lifecycle = c.lifecycle;
    // Revision 2 is above the Harness's first merge, so this update is applied and only the
    // lifecycle changes from the case.
    worker.revision = 2;
    h.store.apply_worker({0, worker});
    ASSERT_EQ(h.store.snapshot()->updater, c.updater);
    auto notes = h.store.snapshot()->notifications.size();

    h.store.accept(c.action, h.requests);
    EXPECT_EQ(h.store.snapshot()->updater, c.expected);
    // Updater actions add no notification, even when they are ignored.
    EXPECT_EQ(h.store.snapshot()->notifications.size(), notes);
    EXPECT_TRUE(h.drain().empty());
  }
}

// ---- Merging ----

TEST(DispatcherMerge, OversizedSnapshotsFailTheWorker) {
  struct Case {
    std::string name;
    std::function<void(AppSnapshot&, std::size_t)> fill;
    std::size_t limit;
  };
  auto rows = [](std::size_t n) { return std::vector<ChatEntry>(n, chat("c")); };
  std::vector<Case> cases{
      {"chats", [&](AppSnapshot& s, std::size_t n) { s.chats = rows(n); }, 20},
      {"search results",
       [](AppSnapshot& s, std::size_t n) { s.search_results.assign(n, desktop::ChatSearchResult{}); }, 20},
      {"projects", [](AppSnapshot& s, std::size_t n) { s.projects.assign(n, desktop::ProjectEntry{}); }, 20},
      {"related chats", [&](AppSnapshot& s, std::size_t n) { s.related.chats = rows(n); }, 20},
      {"cleanup chats", [&](AppSnapshot& s, std::size_t n) { s.cleanup_chats = rows(n); }, 20},
      {"notifications",
       [](AppSnapshot& s, std::size_t n) {
         s.notifications.clear();
         for (std::size_t i = 0; i < n; ++i) s.notifications.push_back({i + 1, NotificationKind::view_unavailable(), 0});
       },
       100},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto s = worker_snapshot();
    // Exactly at the limit (20 rows per list, 100 notifications), the snapshot is merged normally.
    c.fill(s, c.limit);
    h.store.apply_worker({0, s});
    EXPECT_TRUE(h.store.state().worker_alive);
    EXPECT_EQ(h.store.snapshot()->lifecycle, Lifecycle::regular);

    c.fill(s, c.limit + 1);
    // A higher revision keeps the oversized update from being dropped as stale before its size is
    // checked.
    s.revision = 2;
    h.store.apply_worker({0, s});
    auto after = h.store.state();
    EXPECT_FALSE(after.worker_alive);
    EXPECT_EQ(after.snapshot.local, StatusLine::failure(StatusKind::local_unavailable, std::string(kOversizedSnapshot)));

    auto later = worker_snapshot();
    later.revision = 3;
    h.store.apply_worker({1, later});
    // Once the worker has failed, later updates are ignored, so processed stays 0.
    EXPECT_EQ(h.store.state().processed, 0U);
  }
}

TEST(DispatcherMerge, UpdatesThatGoBackwardsAreDroppedWhole) {
  Harness h;
  auto s = worker_snapshot();
  s.revision = 10;
  h.store.apply_worker({4, s});

  struct Case {
    std::string name;
    std::uint64_t processed;
    std::uint64_t revision;
    bool merged;
  };
  // The cases run in order against one store. Each is judged against the processed and revision
  // left by the last merge, starting from 4 and 10. A higher value in one counter does not save an
  // update whose other counter went back.
  std::vector<Case> cases{
      {"lower processed", 3, 11, false},
      {"lower revision", 4, 9, false},
      {"same revision, higher processed", 5, 10, true},
      {"same processed, higher revision", 5, 12, true},
  };
  std::uint64_t worker_id = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto update = worker_snapshot();
    update.revision = c.revision;
    // Encodes both counters, for example 5 * 100 + 12 = 512, so a merged update can be told from
    // any other.
    update.catalog_total = c.processed * 100 + c.revision;
    // A fresh worker notification id means a merge adds exactly one notification and a dropped
    // update adds none.
    update.notifications = {{++worker_id, NotificationKind::view_unavailable(), 1.0}};
    auto before = h.store.state();
    h.store.apply_worker({c.processed, update});
    auto after = h.store.state();
    if (c.merged) {
      EXPECT_EQ(after.processed, c.processed);
      EXPECT_EQ(after.worker_revision, c.revision);
      EXPECT_EQ(after.snapshot.catalog_total, update.catalog_total);
      EXPECT_EQ(after.snapshot.notifications.size(), before.snapshot.notifications.size() + 1);
    } else {
      EXPECT_EQ(after.snapshot, before.snapshot);
      EXPECT_EQ(after.processed, before.processed);
      EXPECT_EQ(after.last_worker_notification, before.last_worker_notification);
    }
  }
}

TEST(DispatcherMerge, InFlightFamiliesKeepTheParentsParts) {
  Harness h(worker_snapshot());
  for (int i = 0; i < 6; ++i) h.store.accept(ProjectPage{0, ""}, h.requests);  // sequences 1..6
  h.store.accept(ChatPage{1, "rust", desktop::ChatFilter::all, {}, {}}, h.requests);  // sequence 7
  h.store.accept(Scan{}, h.requests);                                                 // sequence 8
  h.store.accept(InstallMcp{McpTarget::codex}, h.requests);                           // sequence 9

  auto worker = worker_snapshot();
  worker.revision = 2;
  worker.activities.setup = Activity::installing_mcp;
  worker.setup_status = StatusLine::failure(StatusKind::agent_setup_unavailable, "no agent");
  // Processed 6 covers the project pages but not sequences 7 to 9. Their families keep the
  // parent's shown parts, except setup_status, which is not one of them.
  h.store.apply_worker({6, worker});
  auto s = h.store.snapshot();
  EXPECT_EQ(s->chat_page.query, "rust");  // kept: 7 not processed
  EXPECT_TRUE(s->chat_page.loading);
  EXPECT_TRUE(s->chats.empty());
  EXPECT_EQ(s->activities.scan, Activity::scanning);
  EXPECT_EQ(s->upload, StatusLine::of(StatusKind::updating_chats));
  EXPECT_TRUE(s->mcp_setup.codex);
  EXPECT_EQ(s->setup_status, worker.setup_status);  // not a kept part
  EXPECT_EQ(s->project_page, worker.project_page);  // processed

  worker.revision = 3;
  // Processed 7 releases the chat page to the worker's values. Entries at or below processed leave
  // in_flight, so only scan and codex remain.
  h.store.apply_worker({7, worker});
  s = h.store.snapshot();
  EXPECT_EQ(s->chat_page, worker.chat_page);
  EXPECT_EQ(s->chats, worker.chats);
  EXPECT_EQ(s->activities.scan, Activity::scanning);  // 8 still in flight
  auto state = h.store.state();
  EXPECT_EQ(state.in_flight,
            (std::map<ActionFamily, std::uint64_t>{{ActionFamily::agent_setup_codex, 9}, {ActionFamily::scan, 8}}));
}

TEST(DispatcherMerge, TheParentOwnsIdentityRevisionUpdaterAndQuitting) {
  Harness h(worker_snapshot());
  auto parent_id = h.store.snapshot()->instance_id;
  EXPECT_NE(parent_id, "worker-instance");
  EXPECT_TRUE(h.store.accept(Quit{}, h.requests));
  auto revision = h.store.snapshot()->revision;

  auto worker = worker_snapshot();
  worker.revision = 500;
  worker.updater = desktop::UpdaterState{true, 9, 9};
  worker.catalog_total = 12;
  h.store.apply_worker({0, worker});
  auto s = h.store.snapshot();
  EXPECT_EQ(s->instance_id, parent_id);
  // The worker's revision 500 is ignored: the parent's own revision rises by one for the merge.
  // Its updater and lifecycle are also ignored, while catalog_total is taken.
  EXPECT_EQ(s->revision, revision + 1);
  EXPECT_EQ(s->updater, desktop::UpdaterState{});
  EXPECT_EQ(s->lifecycle, Lifecycle::quitting);
  EXPECT_EQ(s->catalog_total, 12U);
}

TEST(DispatcherMerge, WorkerNotificationsAreAddedOnceUnderParentIds) {
  Harness h(worker_snapshot());
  h.store.accept(PublishNotification{NotificationKind::view_unavailable()}, h.requests);  // parent id 1

  auto worker = worker_snapshot();
  auto five = desktop::Notification{5, NotificationKind::preference_save_failed("disk full"), 12.5};
  worker.notifications = {five};
  worker.revision = 2;
  h.store.apply_worker({0, worker});
  worker.revision = 3;
  h.store.apply_worker({0, worker});  // lists 5 again
  worker.notifications = {{4, NotificationKind::view_unavailable(), 13.0}};
  worker.revision = 4;
  // The worker listing id 5 again, or a lower id later, adds nothing. Only ids above the highest
  // already taken are added.
  h.store.apply_worker({0, worker});  // lower id, later

  auto s = h.store.snapshot();
  ASSERT_EQ(s->notifications.size(), 2U);
  // The worker's notification keeps its kind and time but gets the next parent id, 2.
  EXPECT_EQ(s->notifications[1], (desktop::Notification{2, five.kind, 12.5}));

  h.store.accept(DismissNotification{2}, h.requests);
  EXPECT_EQ(h.store.snapshot()->notifications.size(), 1U);
}

TEST(DispatcherMerge, WorkerFailureIsTheFinalState) {
  Harness h;
  h.store.worker_failed("service worker exited with signal: 9 (SIGKILL)");
  auto s = h.store.snapshot();
  // Failure moves a starting store to regular and puts the reason in the local status, without
  // adding a notification.
  EXPECT_EQ(s->lifecycle, Lifecycle::regular);
  EXPECT_EQ(s->local, StatusLine::failure(StatusKind::local_unavailable, "service worker exited with signal: 9 (SIGKILL)"));
  EXPECT_TRUE(s->notifications.empty());

  Harness busy(worker_snapshot());
  busy.store.accept(Scan{}, busy.requests);
  busy.store.accept(InstallMcp{McpTarget::claude_code}, busy.requests);
  busy.store.accept(UploadAll{true}, busy.requests);
  busy.store.accept(CleanupPreview{}, busy.requests);
  busy.store.accept(ChatPage{0, "x", desktop::ChatFilter::all, {}, {}}, busy.requests);
  busy.store.worker_failed("worker disconnected");
  auto state = busy.store.state();
  // Failure clears every in-flight family and resets the activities, loading flags, setup flags,
  // pending preferences and cleanup.
  EXPECT_TRUE(state.in_flight.empty());
  EXPECT_EQ(state.snapshot.activities, desktop::Activities{});
  EXPECT_EQ(state.snapshot.mcp_setup, desktop::McpSetup{});
  EXPECT_EQ(state.snapshot.preferences_pending, 0U);
  EXPECT_FALSE(state.snapshot.chat_page.loading);
  EXPECT_FALSE(state.snapshot.project_page.loading);
  EXPECT_EQ(state.snapshot.cleanup, CleanupUpdate::idle());
}

// ---- Concurrency ----

TEST(DispatcherConcurrency, SubscribersSeeStrictlyIncreasingRevisions) {
  Harness h(worker_snapshot());
  std::atomic<bool> done = false;
  std::vector<std::uint64_t> seen;
  // The drainer keeps the queue from filling, while the merger and this thread change the store at
  // the same time.
  auto receiver = h.store.subscribe();
  std::thread subscriber([&] {
    while (!done.load()) {
      if (receiver.has_changed()) seen.push_back(receiver.borrow_and_update()->revision);
      std::this_thread::yield();
    }
    // One last read after done catches a revision published after the loop's final check.
    if (receiver.has_changed()) seen.push_back(receiver.borrow_and_update()->revision);
  });
  std::thread drainer([&] {
    while (!done.load()) {
      while (h.received.try_recv()) {
      }
      std::this_thread::yield();
    }
  });
  std::thread merger([&] {
    auto worker = worker_snapshot();
    for (std::uint64_t i = 0; i < 5'000; ++i) {
      worker.revision = i + 2;
      worker.catalog_total = i;
      h.store.apply_worker({i, worker});
    }
  });
  for (std::uint64_t i = 0; i < 5'000; ++i) {
    h.store.accept(ChatPage{i % 7, "", desktop::ChatFilter::all, {}, {}}, h.requests);
  }
  merger.join();
  done = true;
  subscriber.join();
  drainer.join();

  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
  // The last revision seen must be the store's final one.
  EXPECT_EQ(seen.back(), h.store.snapshot()->revision);
}

}  // namespace
}  // namespace norvane::macos
