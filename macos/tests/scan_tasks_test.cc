#include "macos/scan_tasks.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "desktop-common/state/automation_settings.h"
#include "desktop-common/state/desktop_state.h"
#include "async/oneshot.h"
#include "desktop-common/account/tests/online_test_support.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using desktop::StatusKind;
using desktop::testing::run;

class ScanTasksTest : public ::testing::Test {
 protected:
  // Uses the error_code overload so a root that is missing or only partly removable does not throw
  // from the destructor.
  ~ScanTasksTest() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  Paths paths() const {
    Paths p;
    p.home = root_ / "home";
    p.state = root_ / "data" / "state.json";
    p.log = root_ / "data" / "norvane.log";
    return p;
  }

  // Builds a distinct session id per n: for n = 3, "3" is padded with 10 zeros and followed by
  // "0", giving the 12-digit last group "000000000030".
  void write_codex_chat(int n) {
    const std::string id = "019a0000-0000-7000-8000-" + std::string(11 - std::to_string(n).size(), '0') +
                           std::to_string(n) + "0";
    const fs::path path = paths().home / ".codex/sessions/2026/03" / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
    fs::create_directories(path.parent_path());
    // Writes two JSONL records, a session_meta and one user message whose text carries n, so every
    // chat's content differs.
    std::ofstream(path) << R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" << id
                        << R"(","session_id":")" << id << R"(","timestamp":"2026-03-01T09:00:00.000Z","cwd":"/w","originator":"o","cli_version":"0.60.0",)"
                        << R"("source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full"}})"
                        << "\n"
                        << R"({"timestamp":"2026-03-01T09:00:01.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"request )"
                        << n << R"("}]}})" << "\n";
  }

  void save_upload_all() {
    // The data folder may not exist yet, and the settings file sits beside the state file.
    fs::create_directories(paths().state.parent_path());
    ASSERT_TRUE(desktop::AutomationSettings::update(desktop::AutomationSettings::path_for_state(paths().state),
                                                    desktop::AutomationSettings::UploadAll{true}));
  }

  void sign_in() {
    auto grant = desktop::testing::sign_in(runtime_, control_, stand_in_);
    // The refresh token is stored before auth_status is checked, and upload-all is marked
    // requested in the store only after both succeed.
    ASSERT_TRUE(run(runtime_, client_.store_refresh_token(grant.refresh_token)));
    ASSERT_TRUE(run(runtime_, client_.auth_status()));
    store().upload_all_requested(true);
  }

  desktop::ApplicationStore store() { return client_.store(); }

  // Queues `scans` requests, closes the queue and runs the scan task to its end.
  void run_scans(int scans, std::shared_ptr<desktop::BackgroundIndexer> indexer = nullptr) {
    // The channel is sized beyond kScanQueueCapacity so try_send accepts every request here;
    // reset() closes the sender, so the task returns once it has taken them all.
    auto [tx, rx] = async::channel<ScanRequest>(kScanQueueCapacity + 8);
    for (int i = 0; i < scans; ++i) ASSERT_TRUE(tx.try_send(ScanRequest{}));
    tx.reset();
    BackgroundContext context{client_, paths(), "", store(), std::move(indexer), false};
    ASSERT_TRUE(runtime_.block_on(run_scan_commands(context, rx)).ok());
  }

  // Runs the preference task over `commands`; gives the scan requests it queued.
  int run_preferences(std::vector<desktop::ServiceCommand> commands, const Paths& where) {
    auto [scan_tx, scan_rx] = async::channel<ScanRequest>(kScanQueueCapacity);
    auto [tx, rx] = async::channel<desktop::ServiceCommand>(kPreferenceQueueCapacity);
    for (auto& c : commands) EXPECT_TRUE(tx.try_send(c));
    tx.reset();
    EXPECT_TRUE(
        runtime_.block_on(run_preference_commands(client_, where.home, where.state, store(), scan_tx, rx)).ok());
    // The sender is closed only after the task has finished, so try_recv counts exactly what the
    // task queued and then stops at the empty, closed channel.
    scan_tx.reset();
    int queued = 0;
    while (scan_rx.try_recv()) ++queued;
    return queued;
  }

  std::optional<desktop::StatusLine> upload_line() {
    return store().read([](const desktop::StoreData& d) { return d.upload_status; });
  }
  std::string log_text() {
    std::stringstream text;
    text << std::ifstream(paths().log).rdbuf();
    return text.str();
  }
  std::size_t log_count(std::string_view text) {
    const std::string log = log_text();
    std::size_t count = 0;
    // Restarting the search at at + 1 also counts overlapping occurrences.
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }
  std::uint64_t puts() {
    auto answer = desktop::testing::send(runtime_, control_,
                                         {http::verb::get, stand_in_.control_origin() + "/control/counters", {}, {}, {}});
    return common::codec::read_text<online_service::Counters>(answer.body).value().puts;
  }

  fs::path root_ = fs::temp_directory_path() / ("norvane-scan-tasks-" + std::to_string(::getpid()) + "-" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Members are initialised in declaration order: root_ must come before stand_in_, which lives
  // under it, and stand_in_ before client_, which uses its origins.
  online_service::testing::OnlineStandIn stand_in_{root_ / "online"};
  async::Runtime runtime_{2};
  desktop::HttpClient control_ = desktop::HttpClient::create().value();
  desktop::NorvaneClientOptions stand_in_identity() const {
    desktop::NorvaneClientOptions options;
    options.identity_url = stand_in_.identity_origin();
    return options;
  }
  desktop::NorvaneClient client_ =
      desktop::NorvaneClient::create_ephemeral(stand_in_.api_origin(), stand_in_identity()).value();
};

TEST_F(ScanTasksTest, ScansBackUpGeneratedChatsOnceAndReportTheSummary) {
  sign_in();
  save_upload_all();
  for (int n = 0; n < 4; ++n) write_codex_chat(n);
  // One scan over four new chats: each is uploaded once, so four PUTs and a 4/4/4 coverage line
  // with nothing changing.
  run_scans(1);
  EXPECT_EQ(puts(), 4u);
  auto line = upload_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, desktop::StatusLine::backup_coverage({.backed_up = 4, .eligible = 4, .total = 4, .changing = 0}));
  EXPECT_EQ(store().snapshot()->activities.scan, desktop::Activity::idle);
  auto state = desktop::DesktopState::load(paths().state).value();
  EXPECT_EQ(state.traces.size(), 4u);
  // Every trace in the saved state carries the hash of what was uploaded; the second scan compares
  // against these and sends nothing.
  for (const auto& [key, trace] : state.traces) EXPECT_TRUE(trace.uploaded_hash) << key;

  // A second scan finds every receipt matching and sends nothing.
  run_scans(1);
  EXPECT_EQ(puts(), 4u);
}

TEST_F(ScanTasksTest, AFailedScanShowsAndLogsItsError) {
  write_codex_chat(1);
  fs::create_directories(paths().state.parent_path());
  // A corrupt state file makes the scan fail without any sign-in; the error must show in the
  // upload line, appear verbatim in the log, and leave the scan activity idle.
  std::ofstream(paths().state) << "{not json";
  run_scans(1);
  auto line = upload_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, StatusKind::upload_failed);
  EXPECT_FALSE(line->error.empty());
  EXPECT_NE(log_text().find(line->error), std::string::npos);
  EXPECT_EQ(store().snapshot()->activities.scan, desktop::Activity::idle);
}

TEST_F(ScanTasksTest, ABackupErrorBecomesTheUploadLineAndALogLine) {
  sign_in();
  save_upload_all();
  write_codex_chat(1);
  desktop::testing::send(runtime_, control_,
                         {http::verb::post, stand_in_.control_origin() + "/control/faults", {}, "application/json",
                          R"({"endpoint":"uploads","status":500})"});
  run_scans(1);
  auto line = upload_line();
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, StatusKind::upload_failed);
  EXPECT_NE(line->error.find("upload authorization"), std::string::npos) << line->error;
  EXPECT_NE(log_text().find(line->error), std::string::npos);
}

TEST_F(ScanTasksTest, UploadAllOnIsSavedAndQueuesAScanOffDoesNot) {
  struct Case {
    bool enabled;
    int scans;
  };
  for (const Case c : {Case{true, 1}, Case{false, 0}}) {
    // Marking upload-all requested raises preferences_pending; the preference task must bring it
    // back to zero whether it saves on or off.
    store().upload_all_requested(c.enabled);
    using Upload = desktop::ServiceCommand::UploadAll;
    EXPECT_EQ(run_preferences({desktop::ServiceCommand{Upload{c.enabled}}}, paths()), c.scans);
    auto saved = desktop::AutomationSettings::load(desktop::AutomationSettings::path_for_state(paths().state));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->upload_all, c.enabled);
    EXPECT_EQ(store().snapshot()->preferences_pending, 0u);
  }
  // Two saves turning it on queue one scan: the queue holds one.
  using Upload = desktop::ServiceCommand::UploadAll;
  EXPECT_EQ(run_preferences({desktop::ServiceCommand{Upload{true}}, desktop::ServiceCommand{Upload{true}}}, paths()), 1);
}

TEST_F(ScanTasksTest, AFailedSaveNotifiesAndDropsThePendingCount) {
  Paths relative = paths();
  // Two ways to fail the save: a relative state path, and a path whose parent is a regular file so
  // no folder can be made there.
  relative.state = "data/state.json";
  Paths blocked = paths();
  fs::create_directories(root_);
  std::ofstream(root_ / "a-file") << "x";
  blocked.state = root_ / "a-file" / "state.json";
  struct Case {
    Paths where;
    std::string text;
  };
  // The empty text of the second case matches any diagnostic, since find("") returns 0.
  for (const Case& c : {Case{relative, "service commands require absolute paths"}, Case{blocked, ""}}) {
    store().upload_all_requested(true);
    ASSERT_EQ(store().snapshot()->preferences_pending, 1u);
    EXPECT_EQ(run_preferences({desktop::ServiceCommand{desktop::ServiceCommand::UploadAll{true}}}, c.where), 0);
    EXPECT_EQ(store().snapshot()->preferences_pending, 0u);
    const auto& shown = store().snapshot()->notifications;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().kind.tag, desktop::NotificationTag::preference_save_failed);
    ASSERT_TRUE(shown.back().kind.diagnostic);
    EXPECT_NE(shown.back().kind.diagnostic->find(c.text), std::string::npos) << *shown.back().kind.diagnostic;
  }
}

// Counts the indexer's finished passes; tests wait for the n-th.
class PassCounter {
 public:
  void operator()(const desktop::IndexingEvent& event) {
    // Only finished passes count; other indexing events are ignored.
    if (!std::holds_alternative<desktop::IndexingFinished>(event)) return;
    {
      std::lock_guard lock(mutex_);
      ++finished_;
    }
    // Notified after the lock is released, so a woken waiter does not immediately block on the
    // mutex.
    changed_.notify_all();
  }
  // Whether `count` passes have finished within a bound far below the indexer's own 60-second
  // wait, so only a wake-up can have started them.
  bool wait_finished(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t finished_ = 0;
};

TEST_F(ScanTasksTest, TheIndexerIsWokenAfterEveryScanAlsoAFailedOne) {
  // An empty home: the indexer's passes and the scans' indexing never reach the engine.
  fs::create_directories(paths().home);
  auto index = desktop::LocalIndex::new_with_index_heap("http://127.0.0.1:9", root_ / "index", common_api::Uuid{},
                                                        128'000'000);
  ASSERT_TRUE(index) << index.error().chain();
  PassCounter passes;
  auto started = desktop::BackgroundIndexer::start(
      {desktop::AccountSource{store(), client_.api_origin().text(), {}}, paths().home, root_ / "indexer-state.json",
       *index, [&](const desktop::IndexingEvent& event) { passes(event); }});
  ASSERT_TRUE(started) << started.error().chain();
  auto indexer = std::make_shared<desktop::BackgroundIndexer>(std::move(started).value());
  // The first pass runs at start, so the scans below are expected to bring the count to 2 and then
  // 3.
  ASSERT_TRUE(passes.wait_finished(1));

  fs::create_directories(paths().state.parent_path());
  std::ofstream(paths().state) << "{not json";
  // This scan fails on the corrupt state file yet must still wake the indexer.
  run_scans(1, indexer);
  EXPECT_EQ(upload_line()->kind, StatusKind::upload_failed);
  EXPECT_TRUE(passes.wait_finished(2));

  // With the state file gone, the next scan can proceed, and it must wake the indexer again.
  fs::remove(paths().state);
  run_scans(1, indexer);
  EXPECT_TRUE(passes.wait_finished(3));
  EXPECT_TRUE(indexer->stop_and_wait());
}

TEST_F(ScanTasksTest, RequestsDuringAScanCollapseIntoOneFollowUpScan) {
  sign_in();
  save_upload_all();
  write_codex_chat(1);
  // Every scan's backup fails at its first request, so each scan leaves one log line.
  for (int i = 0; i < 4; ++i) {
    desktop::testing::send(runtime_, control_,
                           {http::verb::post, stand_in_.control_origin() + "/control/faults", {}, "application/json",
                            R"({"endpoint":"uploads","status":500})"});
  }
  auto [tx, rx] = async::channel<ScanRequest>(kScanQueueCapacity);
  ASSERT_TRUE(tx.try_send(ScanRequest{}));
  // Holding the session cache keeps the scan at its account lookup until the burst is in.
  auto [locked_tx, locked_rx] = async::oneshot<>();
  auto [release_tx, release_rx] = async::oneshot<>();
  // The coroutine lambda captures nothing and takes its arguments as parameters, so they live in
  // the coroutine frame rather than in the temporary lambda object.
  auto holder = runtime_.spawn([](desktop::NorvaneClient& client, async::OneshotSender<> locked,
                                           async::OneshotReceiver<> release) -> boost::asio::awaitable<void> {
    auto guard = co_await client.session_cache().lock();
    (void)locked.send();
    (void)co_await release.recv();
  }(client_, std::move(locked_tx), std::move(release_rx)));
  // Blocks until the holder owns the cache lock, so the scan started next is sure to stop at its
  // account lookup.
  ASSERT_TRUE(runtime_.block_on(locked_rx.recv()).ok());
  BackgroundContext context{client_, paths(), "", store(), nullptr, false};
  auto task = runtime_.spawn(run_scan_commands(context, rx));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The store offers no wait, so this spins with yield for up to ten seconds until the scan
  // reports scanning.
  while (store().snapshot()->activities.scan != desktop::Activity::scanning &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  ASSERT_EQ(store().snapshot()->activities.scan, desktop::Activity::scanning);

  int accepted = 0;
  // The task has already taken the first request, so the queue starts empty; the test expects only
  // one of the three to fit.
  for (int i = 0; i < 3; ++i) accepted += tx.try_send(ScanRequest{}).ok() ? 1 : 0;
  EXPECT_EQ(accepted, 1);
  (void)release_tx.send();
  ASSERT_TRUE(runtime_.block_on(holder.join()).ok());
  tx.reset();
  ASSERT_TRUE(runtime_.block_on(task.join()).ok());
  // Two failed backups: the first scan and the single follow-up that the collapsed burst produced.
  EXPECT_EQ(log_count("upload authorization"), 2u);
}

}  // namespace
}  // namespace norvane::macos
