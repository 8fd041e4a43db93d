/*
 * Tests the backup run against the session fixture's online service. They cover the checks on
 * upload URLs, oldest-first uploads with receipts saved to the state file, later runs that skip
 * files whose receipt still matches, failures that keep earlier receipts, abandoning a PUT when
 * cloud backup is switched off, stable snapshots, and a slow PUT. BackupRunTest writes chat files
 * with chosen modification times and runs sync_traces on the fixture runtime. It then reads back
 * the saved state, the store's upload line, and the service's request log and counters, with
 * faults set through the control endpoint.
 */
#include "desktop-common/backup/backup_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "async/task.h"
#include "common/blake3_hasher.h"
#include "desktop-common/account/tests/session_fixture.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::run;

// Under an https origin only https URLs without credentials and with a host pass, loopback
// included; plain http to loopback passes only when the origin itself is loopback. A refusal must
// be a json error of decoding the upload response whose message leaves the URL out.
TEST(UploadUrl, OnlyHttpsOrLoopbackHttpUnderALoopbackOrigin) {
  const ApiOrigin https = ApiOrigin::parse("https://api.norvane.example").value();
  const ApiOrigin loopback = ApiOrigin::parse("http://127.0.0.1:8080").value();
  struct Case {
    const ApiOrigin* origin;
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {&https, "https://bucket.r2.example/key?sig=1", true},
      {&https, "https://127.0.0.1:9000/key", true},
      {&https, "http://example.com/key", false},
      {&https, "http://127.0.0.1:17634/key", false},
      {&https, "file:///etc/passwd", false},
      {&https, "https://user:pw@bucket.example/key", false},
      {&https, "https://", false},
      {&https, "ftp://bucket.example/key", false},
      {&https, "not a url", false},
      {&loopback, "http://127.0.0.1:9000/upload/x", true},
      {&loopback, "http://localhost:9000/upload/x", true},
      {&loopback, "http://example.com/upload/x", false},
      {&loopback, "file:///tmp/x", false},
  };
  for (const Case& c : cases) {
    auto checked = check_upload_url(*c.origin, c.url);
    EXPECT_EQ(checked.ok(), c.allowed) << c.url;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().kind(), DesktopError::Kind::json) << c.url;
      EXPECT_EQ(checked.error().operation(), "decoding the upload response");
      EXPECT_EQ(checked.error().display().find("example.com/upload"), std::string::npos) << "names the URL";
    }
  }
}

class BackupRunTest : public testing::SessionFixture {
 protected:
  fs::path home() const { return root_ / "home"; }
  fs::path state_path() const { return root_ / "state" / "state.json"; }

  // Truncates any earlier file of the same id and sets both access and modification time to
  // `mtime` seconds. Writing the same id again with a later time therefore gives the same chat a
  // new observation.
  LocalTrace write_chat(const std::string& id, const std::string& content, std::int64_t mtime) {
    fs::create_directories(home());
    const fs::path path = home() / (id + ".jsonl");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return testing::describe_chat(id, path);
  }


  // Both steps are needed for cloud backup to be in force: a stored sign-in token and the store's
  // upload-all request.
  void sign_in_with_cloud_backup() {
    store_signed_in_token();
    client_.store().upload_all_requested(true);
  }

  // Each call loads whatever state file the previous call left, so consecutive syncs see each
  // other's receipts.
  Result<BackupSummary, DesktopError> sync(std::vector<LocalTrace> traces, AutomationSettings settings) {
    return run(runtime_, sync_traces(client_, std::move(traces), state_path(), std::move(settings)));
  }
  // Default settings select nothing, as NothingSelectedNeedsNoAccount relies on.
  static AutomationSettings all() {
    AutomationSettings s;
    s.upload_all = true;
    return s;
  }

  std::vector<online_service::RequestLogEntry> log() {
    auto answer = testing::send(runtime_, control_, {testing::http::verb::get, stand_in_.control_origin() + "/control/log", {}, {}, {}});
    return common::codec::read_text<std::vector<online_service::RequestLogEntry>>(answer.body).value();
  }
  DesktopState saved() { return DesktopState::load(state_path()).value(); }
  // The trace must already have an entry in the state, since the pointer is dereferenced as it
  // stands.
  const StoredTrace& record(const DesktopState& state, const LocalTrace& trace) {
    return *state.stored(trace.source, trace.chat_id);
  }
  std::optional<StatusLine> upload_line() {
    return client_.store().read([](const StoreData& d) { return d.upload_status; });
  }
};

TEST_F(BackupRunTest, UploadsOldestFirstThenNothingWhileReceiptsMatch) {
  sign_in_with_cloud_backup();
  // Written newest first; the run must upload in the order chat-old (1000), chat-mid (2000),
  // chat-new (3000).
  std::vector<LocalTrace> traces{write_chat("chat-new", "new\n", 3000), write_chat("chat-old", "old\n", 1000),
                                 write_chat("chat-mid", "mid\n", 2000)};
  auto first = sync(traces, all());
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, (BackupSummary{.total = 3, .uploaded = 3}));
  EXPECT_EQ(counters().puts, 3u);

  // Oldest first; the PUT carries neither the bearer token nor a header of ours.
  std::vector<std::string> puts;
  for (const auto& entry : log()) {
    if (entry.method != "PUT") continue;
    EXPECT_EQ(entry.status, 200);
    EXPECT_FALSE(entry.headers.contains("authorization"));
    for (const auto& [name, value] : entry.headers) EXPECT_FALSE(name.starts_with("x-norvane")) << name;
    puts.push_back(entry.path);
  }
  EXPECT_EQ(puts.size(), 3u);
  DesktopState state = saved();
  ASSERT_TRUE(state.backup_account);
  for (const LocalTrace& t : traces) {
    const StoredTrace& r = record(state, t);
    ASSERT_TRUE(r.uploaded_hash) << t.chat_id.str();
    // The receipt is the BLAKE3 hash of the file's bytes: for chat-old, substr(5) gives "old",
    // plus "\n" is exactly what write_chat stored.
    EXPECT_EQ(r.uploaded_hash->str(), common::blake3_hex(t.chat_id.str().substr(5) + "\n"));
  }
  // The saved state file may be read and written only by its owner.
  EXPECT_EQ(std::filesystem::status(state_path()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A second run sends nothing; a file touched without a change gets a new receipt, no upload.
  const LocalTrace touched = write_chat("chat-mid", "mid\n", 4000);
  auto second = sync({traces[0], traces[1], touched}, all());
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, (BackupSummary{.total = 3, .unchanged = 3}));
  // The upload counter stays at the first run's three, so the touched file needed no new upload.
  EXPECT_EQ(counters().uploads, 3u);
  EXPECT_EQ(record(saved(), touched).uploaded_observation->modified_seconds, 4000u);
}

TEST_F(BackupRunTest, NothingSelectedNeedsNoAccount) {
  // Signed out: no account is looked up when nothing is selected.
  auto summary = sync({write_chat("chat-a", "a\n", 1000), write_chat("chat-b", "b\n", 1000)}, AutomationSettings{});
  ASSERT_TRUE(summary) << summary.error().display();
  // Nothing selected: both chats count as not_selected, yet the state file still records both.
  EXPECT_EQ(*summary, (BackupSummary{.total = 2, .not_selected = 2}));
  EXPECT_EQ(saved().traces.size(), 2u);
  ASSERT_TRUE(upload_line());
  EXPECT_EQ(upload_line()->kind, StatusKind::no_chats_selected);
}

TEST_F(BackupRunTest, SignedOutWithASelectionFailsAfterTheStateIsUpToDate) {
  AutomationSettings chosen;
  chosen.selected.push_back({common_api::SourceKind::codex, common_api::ChatId::from_str("chat-b").value()});
  auto summary = sync({write_chat("chat-a", "a\n", 1000), write_chat("chat-b", "b\n", 1000)}, chosen);
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), DesktopError::Kind::not_logged_in);
  // The state file was saved with both chats before the missing sign-in ended the run.
  EXPECT_EQ(saved().traces.size(), 2u);
}

TEST_F(BackupRunTest, RefusedUploadAddressesSendNoByte) {
  sign_in_with_cloud_backup();
  const LocalTrace trace = write_chat("chat-a", "secret\n", 1000);
  for (const std::string url : {"http://example.com/upload/x", "file:///tmp/upload"}) {
    // The service answers the upload request with this address; the client must refuse it before
    // sending any body.
    control("/control/faults", R"({"endpoint":"uploads","upload_url":")" + url + R"("})");
    auto summary = sync({trace}, all());
    ASSERT_FALSE(summary) << url;
    EXPECT_EQ(summary.error().kind(), DesktopError::Kind::json);
    EXPECT_EQ(summary.error().operation(), "decoding the upload response");
    EXPECT_FALSE(record(saved(), trace).uploaded_hash);
  }
  // Across both refused addresses not a single PUT reached the service.
  EXPECT_EQ(counters().puts, 0u);
}

TEST_F(BackupRunTest, AFailedPutKeepsEarlierReceiptsAndRecordsNone) {
  sign_in_with_cloud_backup();
  const LocalTrace first = write_chat("chat-a", "a\n", 1000);
  const LocalTrace second = write_chat("chat-b", "b\n", 2000);
  control("/control/faults", R"({"endpoint":"upload_put"})");  // the first PUT passes
  // The second PUT, chat-b's, is answered 503.
  control("/control/faults", R"({"endpoint":"upload_put","status":503})");
  auto summary = sync({first, second}, all());
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), DesktopError::Kind::response);
  EXPECT_EQ(summary.error().operation(), "R2 upload");
  DesktopState state = saved();
  // chat-a's receipt was saved even though the run ended in an error.
  EXPECT_TRUE(record(state, first).uploaded_hash);
  EXPECT_FALSE(record(state, second).uploaded_hash);
  ASSERT_TRUE(upload_line());
  EXPECT_EQ(upload_line()->kind, StatusKind::upload_failed);

  // The next run starts the failed file again with a fresh request.
  auto again = sync({first, second}, all());
  ASSERT_TRUE(again) << again.error().display();
  // chat-a matches its receipt; only chat-b is uploaded again.
  EXPECT_EQ(*again, (BackupSummary{.total = 2, .uploaded = 1, .unchanged = 1}));
}

// What a run whose PUT was under way when cloud backup was switched off left behind.
struct SwitchedOff {
  // How many files the run reports as uploaded, and whether the state file holds a receipt for the
  // file.
  std::uint64_t uploaded = 0;
  bool receipt = false;
};

TEST_F(BackupRunTest, CloudBackupSwitchedOffMidPutAbandonsOnlyAWatchingRun) {
  AutomationSettings chosen;
  chosen.selected.push_back({common_api::SourceKind::codex, common_api::ChatId::from_str("chat-a").value()});
  struct Case {
    AutomationSettings settings;
    int hold_ms;
    SwitchedOff expected;
  };
  // Watching (upload_all): abandoned, no receipt, no error. Not watching: runs to its end.
  const Case cases[] = {{all(), 60000, {0, false}}, {chosen, 300, {1, true}}};
  sign_in_with_cloud_backup();
  for (const Case& c : cases) {
    // Requested again for each case, because the previous case switched it off.
    client_.store().upload_all_requested(true);
    // Removing the state file gives each case a start without any receipt.
    fs::remove(state_path());
    const LocalTrace trace = write_chat("chat-a", "a\n", 1000);
    const std::uint64_t puts_before = counters().puts;
    control("/control/faults", R"({"endpoint":"upload_put","delay_ms":)" + std::to_string(c.hold_ms) + "}");
    auto task = runtime_.spawn(sync_traces(client_, {trace}, state_path(), c.settings));
    // The stand-in has the whole body once it counts the PUT; its answer is held back.
    while (counters().puts == puts_before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    client_.store().upload_all_requested(false);
    auto joined = runtime_.block_on(task.join());
    // The join succeeding and the run's own result succeeding are checked separately.
    ASSERT_TRUE(joined.ok() && joined.value().ok());
    const auto& summary = joined.value().value();
    ASSERT_TRUE(summary) << summary.error().display();
    EXPECT_EQ(summary->uploaded, c.expected.uploaded);
    EXPECT_EQ(record(saved(), trace).uploaded_hash.has_value(), c.expected.receipt);
  }
}

TEST_F(BackupRunTest, StableSnapshotReadsTheFileAsObserved) {
  const LocalTrace trace = write_chat("chat-a", "one line\n", 1000);
  auto snapshot = stable_snapshot(trace);
  ASSERT_TRUE(snapshot);
  ASSERT_TRUE(*snapshot);
  EXPECT_EQ((*snapshot)->bytes, "one line\n");
  // 9 is the length of "one line\n", and 1000 is the time write_chat set.
  EXPECT_EQ((*snapshot)->observation, (FileObservation{9, 1000, 0}));
  fs::remove(trace.path);
  auto gone = stable_snapshot(trace);
  // A removed file is an error of kind local_file, not an empty snapshot.
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind(), DesktopError::Kind::local_file);
}

TEST_F(BackupRunTest, OldestFirstKeepsDiscoveryOrderForEqualTimes) {
  std::vector<LocalTrace> traces{write_chat("chat-c", "c\n", 2000), write_chat("chat-a", "a\n", 1000),
                                 write_chat("chat-b", "b\n", 2000)};
  sort_oldest_first(traces);
  // chat-a (1000) comes first; chat-c and chat-b share 2000 and keep their discovery order.
  EXPECT_EQ(traces[0].chat_id.str(), "chat-a");
  EXPECT_EQ(traces[1].chat_id.str(), "chat-c");
  EXPECT_EQ(traces[2].chat_id.str(), "chat-b");
}

// A slow uplink: the PUT takes far longer than the client's whole-request bound, and still
// succeeds because only a stall ends it.
TEST_F(BackupRunTest, ASlowPutIsBoundByStallsNotByItsLength) {
  auto options = this->options();
  // Every request must complete within 200 ms, while connecting may take up to 5 s.
  options.http = HttpClient::Options{.connect_timeout = std::chrono::seconds(5),
                                     .request_timeout = std::chrono::milliseconds(200)};
  client_ = NorvaneClient::create_ephemeral(stand_in_.api_origin(), options).value();
  sign_in_with_cloud_backup();
  control("/control/settings", R"({"read_bytes_per_second":2000000})");
  // At 2,000,000 bytes a second, 1,200,000 bytes take about 600 ms, three times the 200 ms request
  // bound.
  const LocalTrace trace = write_chat("chat-big", std::string(1'200'000, 'x'), 1000);
  auto summary = sync({trace}, all());
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->uploaded, 1u);
}

}  // namespace
}  // namespace norvane::desktop
