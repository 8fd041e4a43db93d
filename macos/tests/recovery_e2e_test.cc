// The service program recovering by itself from what goes wrong on a user's machine: damaged saved
// files, an enormous chat line, a folder it may not read, a chat still being written. Each case
// runs the real binaries over a temporary home and checks what the interface and an agent see.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/blake3_hasher.h"
#include "common/json/reader.h"
#include "common/tests/temporary_directory.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "macos/tests/service_harness.h"
#include "macos/tests/signed_in_run.h"
#include "testing/chat_corpus.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::AppSnapshot;
using desktop::StatusKind;
using testing::FakeUi;
using testing::read_file;
using testing::Service;

// Whole at once, as a chat written while the service runs must not be seen half written (its next
// look would be a pass later).
void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  const fs::path part = path.parent_path() / (path.filename().native() + ".part");
  std::ofstream(part, std::ios::binary | std::ios::trunc) << bytes;
  fs::rename(part, path);
}

std::string digest(const fs::path& path) { return common::to_hex(common::blake3_digest(read_file(path))); }

// A Codex chat started by the user, its `messages` messages made of `word`.
fs::path add_codex(const fs::path& home, const std::string& id, int messages, const std::string& word) {
  std::string bytes = desktop::testing::codex_chat(id, messages, word);
  const std::string meta_end = R"("history_mode":"full"})";
  bytes.replace(bytes.find(meta_end), meta_end.size(), R"("history_mode":"full","thread_source":"user"})");
  fs::path path = home / ".codex/sessions" / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
  write_file(path, bytes);
  return path;
}

fs::path add_claude_code(const fs::path& home, const std::string& folder, const std::string& id, int messages) {
  fs::path path = home / ".claude/projects" / folder / (id + ".jsonl");
  write_file(path, desktop::testing::claude_code_chat(id, messages));
  return path;
}

// The first snapshot after a pass that ended with `errors` errors and nothing left waiting.
std::optional<AppSnapshot> pass_ended(FakeUi& ui, std::uint64_t errors, std::chrono::seconds bound = 120s) {
  return ui.next_snapshot(
      [&](const AppSnapshot& s) {
        const bool ended = s.local.kind == StatusKind::local_index_complete || s.local.kind == StatusKind::local_index_failed;
        return s.lifecycle == desktop::Lifecycle::regular && ended && s.local.index_metrics.errors == errors &&
               s.local.index_metrics.changing == 0 && s.activities.scan == desktop::Activity::idle;
      },
      bound);
}

// The messages the panel's search shows for `word`, as "chat/message"; several when one is
// shown more than once.
std::vector<std::string> panel_hits(FakeUi& ui, const std::string& word) {
  ChatPage search;
  search.query = word;
  EXPECT_TRUE(ui.send(UiAction{search}));
  auto page = ui.next_snapshot([&](const AppSnapshot& s) { return s.chat_page.query == word && !s.chat_page.loading; });
  std::vector<std::string> hits;
  if (!page) {
    ADD_FAILURE() << "no search answer for " << word;
    return hits;
  }
  EXPECT_FALSE(page->chat_page.error) << page->chat_page.error->diagnostic;
  for (const auto& row : page->search_results) hits.push_back(row.chat.id + "/" + row.id);
  return hits;
}

std::size_t distinct(std::vector<std::string> hits) {
  std::sort(hits.begin(), hits.end());
  return static_cast<std::size_t>(std::unique(hits.begin(), hits.end()) - hits.begin());
}

// How many messages an agent's search finds for `word`; none when the call failed.
std::size_t mcp_hits(std::uint16_t port, const std::string& word) {
  std::string answer = testing::post_mcp(
      port, R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search_project_history",)"
            R"("arguments":{"query":")" + word + R"(","limit":20}}})");
  std::string body = testing::http_body(answer);
  // The answer may come as one server-sent event.
  if (auto data = body.find("data: "); !body.starts_with("{") && data != std::string::npos) {
    body = body.substr(data + 6, body.find('\n', data) - data - 6);
  }
  auto value = common::json::read(body);
  const common::json::Value* results = nullptr;
  if (value.ok()) {
    const common::json::Value* result = value->find("result");
    const common::json::Value* content = result ? result->find("structuredContent") : nullptr;
    results = content ? content->find("results") : nullptr;
  }
  if (results == nullptr || !results->is_array()) {
    ADD_FAILURE() << answer;
    return 0;
  }
  return results->as_array().size();
}

std::vector<fs::path> kept_aside(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec)) {
    if (entry.path().filename().string().starts_with(name + ".damaged-")) found.push_back(entry.path());
  }
  return found;
}

// A first run indexes the chats; the saved state, the settings and the local index catalog are
// then damaged as a power loss or a stray edit would, and the next run starts all the same.
TEST(RecoveryEndToEnd, DamagedSavedFilesAreKeptAsideAndEverythingIsFoundOnce) {
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  std::vector<fs::path> chats = {add_codex(home, "0199a1b2-0000-7000-8000-0000000000d1", 4, "quince"),
                                 add_codex(home, "0199a1b2-0000-7000-8000-0000000000d2", 3, "medlar"),
                                 add_claude_code(home, "-home-dev-app", "5d1c7e38-0000-4000-8000-0000000000d3", 5)};
  const std::map<std::string, std::size_t> expected = {{"quince", 4}, {"medlar", 3}, {"claude", 5}};
  {
    FakeUi ui(root.path());
    Service service(home, ui.env());
    ASSERT_TRUE(ui.accept());
    ASSERT_TRUE(pass_ended(ui, 0)) << read_file(service.log());
    ui.quit();
    ASSERT_EQ(service.wait_exit(), 0) << read_file(service.log());
  }
  const fs::path state_dir = home / ".local/share/norvane";
  std::vector<fs::path> catalogs;
  for (const auto& entry : fs::recursive_directory_iterator(state_dir / "state.search")) {
    if (entry.path().filename() == "originals.json") catalogs.push_back(entry.path());
  }
  ASSERT_EQ(catalogs.size(), 1u);
  write_file(state_dir / "state.json", "{\"version\":2,\"traces\":{\"codex/0199a1b2-00");
  write_file(state_dir / "state.automation.json", "\x01\x02garbage");
  write_file(catalogs[0], "");
  std::vector<std::string> digests;
  for (const fs::path& chat : chats) digests.push_back(digest(chat));

  // The second interface listens on a socket of its own.
  fs::create_directories(root.path() / "second");
  FakeUi ui(root.path() / "second");
  Service service(home, ui.env());
  ASSERT_TRUE(ui.accept());
  auto ended = pass_ended(ui, 0);
  ASSERT_TRUE(ended) << read_file(service.log());
  // Shown once, not as the application's failure.
  EXPECT_NE(ended->local.kind, StatusKind::local_unavailable);
  auto shown = std::find_if(ended->notifications.begin(), ended->notifications.end(), [](const auto& n) {
    return n.kind.tag == desktop::NotificationTag::action_failed &&
           n.kind.diagnostic.value_or("").starts_with("Could not load saved app state: ");
  });
  ASSERT_NE(shown, ended->notifications.end()) << ui.last_line();
  for (const auto& [word, count] : expected) {
    auto hits = panel_hits(ui, word);
    EXPECT_EQ(hits.size(), count) << word;
    EXPECT_EQ(distinct(hits), count) << word;
    EXPECT_EQ(mcp_hits(service.mcp_port(), word), count) << word << "\n" << read_file(service.log());
  }
  ui.quit();
  ASSERT_EQ(service.wait_exit(), 0) << read_file(service.log());

  for (const char* name : {"state.json", "state.automation.json"}) {
    EXPECT_EQ(kept_aside(state_dir, name).size(), 1u) << name;
  }
  EXPECT_TRUE(fs::exists(state_dir / "state.json")) << "the state was not saved again";
  ASSERT_EQ(kept_aside(catalogs[0].parent_path(), "originals.json").size(), 1u);
  EXPECT_EQ(read_file(kept_aside(state_dir, "state.automation.json")[0]), "\x01\x02garbage");
  for (std::size_t i = 0; i < chats.size(); ++i) EXPECT_EQ(digest(chats[i]), digests[i]) << chats[i];
}

// The peak resident size of a process, from /proc.
std::uint64_t peak_rss_bytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A chat holding one line of a gibibyte beside ordinary chats: that chat fails with its own
// error, the others are indexed, and the worker never holds the line.
TEST(RecoveryEndToEnd, AnEnormousLineFailsOnlyItsChatAndMemoryStaysBounded) {
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  add_codex(home, "0199a1b2-0000-7000-8000-0000000000e1", 4, "quince");
  add_claude_code(home, "-home-dev-app", "5d1c7e38-0000-4000-8000-0000000000e2", 3);
  // A Claude Code chat of one ordinary line, then a line of 1 GiB: a sparse file, written in no time.
  const fs::path big = home / ".claude/projects/-home-dev-app/5d1c7e38-0000-4000-8000-0000000000e3.jsonl";
  write_file(big, desktop::testing::claude_code_chat("5d1c7e38-0000-4000-8000-0000000000e3", 1));
  const std::uint64_t gibibyte = std::uint64_t{1} << 30;
  {
    const std::uint64_t start = fs::file_size(big);
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(start + gibibyte)), 0);
    std::ofstream(big, std::ios::binary | std::ios::app) << "\n";
  }

  FakeUi ui(root.path());
  Service service(home, ui.env());
  ASSERT_TRUE(ui.accept());
  auto ended = pass_ended(ui, 1, 300s);
  ASSERT_TRUE(ended) << read_file(service.log());
  EXPECT_EQ(ended->local.kind, StatusKind::local_index_failed);
  EXPECT_NE(ended->local.error.find("line 2: longer than 67108864 bytes"), std::string::npos) << ended->local.error;
  EXPECT_EQ(panel_hits(ui, "quince").size(), 4u);
  EXPECT_EQ(panel_hits(ui, "claude").size(), 3u);
  // The worker: the child started with --worker (from /proc/self/exe, so its name is "exe").
  std::vector<pid_t> workers;
  for (pid_t child : norvane::testing::descendants(service.pid())) {
    if (read_file("/proc/" + std::to_string(child) + "/cmdline").find("--worker") != std::string::npos) {
      workers.push_back(child);
    }
  }
  ASSERT_EQ(workers.size(), 1u);
  const std::uint64_t peak = peak_rss_bytes(workers[0]);
  EXPECT_GT(peak, 0u);
  EXPECT_LT(peak, std::uint64_t{1} << 30) << "worker peak RSS " << peak;
  std::cout << "worker peak RSS: " << peak / (1 << 20) << " MiB\n";
  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
}

// Chats swapped for FIFOs after the pass listed them, as a stray tool could: opening one must not
// wait for a writer that never comes. The pass ends, a chat added later is found, and quitting
// is prompt.
TEST(RecoveryEndToEnd, AChatSwappedForAFifoMidPassIsSkipped) {
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  norvane::testing::write_chat_home(home, 60, 200'000);
  std::vector<fs::path> chats;
  for (const auto& entry : fs::recursive_directory_iterator(home / ".claude")) {
    if (entry.is_regular_file()) chats.push_back(entry.path());
  }
  FakeUi ui(root.path());
  Service service(home, ui.env());
  ASSERT_TRUE(ui.accept());
  // Once the pass counts its chats, it has listed them: a third of them become FIFOs.
  ASSERT_TRUE(ui.next_snapshot([](const AppSnapshot& s) {
    return s.local.kind == StatusKind::local_indexing && s.local.index_metrics.progress &&
           s.local.index_metrics.progress->total > 0;
  })) << read_file(service.log());
  for (std::size_t i = 0; i < chats.size(); i += 3) {
    const fs::path fifo = chats[i].parent_path() / "swap.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::rename(fifo, chats[i]);
  }
  ASSERT_TRUE(ui.next_snapshot(
      [](const AppSnapshot& s) {
        return s.local.kind == StatusKind::local_index_complete || s.local.kind == StatusKind::local_index_failed;
      },
      120s))
      << "the pass never ended\n" << read_file(service.log());

  const auto added = std::chrono::steady_clock::now();
  add_codex(home, "0199a1b2-0000-7000-8000-0000000000b1", 3, "sapodilla");
  std::size_t found = 0;
  while (std::chrono::steady_clock::now() - added < 90s && found < 3) {
    ui.next_snapshot([](const AppSnapshot&) { return false; }, 1s);
    found = mcp_hits(service.mcp_port(), "sapodilla");
  }
  EXPECT_EQ(found, 3u) << read_file(service.log());
  std::cout << "later chat found after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - added).count()
            << " ms\n";

  // An open of a FIFO without a writer would hold the quit for good. The bound leaves room for the
  // sanitized build's own exit, which takes seconds beside other tests.
  const auto quitting = std::chrono::steady_clock::now();
  ui.quit();
  EXPECT_EQ(service.wait_exit(30s), 0) << read_file(service.log());
  std::cout << "quit in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - quitting).count()
            << " ms\n";
}

// As a user other than root (who reads every folder anyway): a folder of chats that may not be
// read is passed over, its error names it, and every other chat is indexed.
TEST(RecoveryEndToEnd, AnUnreadableFolderIsSkippedAndNamed) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root to run the service as another user through setpriv";
  }
  constexpr uid_t kNobody = 65534;
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  add_codex(home, "0199a1b2-0000-7000-8000-0000000000f1", 4, "quince");
  add_claude_code(home, "-home-dev-app", "5d1c7e38-0000-4000-8000-0000000000f2", 3);
  add_claude_code(home, "-home-dev-secret", "5d1c7e38-0000-4000-8000-0000000000f3", 2);
  FakeUi ui(root.path());
  // The build folder may sit where that user cannot go (a clone under /root): the programs run
  // from a copy in the temporary folder, which is that user's.
  const fs::path programs = root.path() / "programs";
  fs::create_directories(programs);
  for (const char* name : {"norvane-macos", "quickwit", "norvane-ui"}) {
    fs::copy_file(Service::kPrograms / name, programs / name);
  }
  for (const auto& entry : fs::recursive_directory_iterator(root.path())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
  }
  ASSERT_EQ(::chown(root.path().c_str(), kNobody, kNobody), 0);
  const fs::path secret = home / ".claude/projects/-home-dev-secret";
  fs::permissions(secret, fs::perms::none);

  Service service(home, ui.env(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"}, 0,
                  {}, programs);
  ASSERT_TRUE(ui.accept()) << read_file(service.log());
  auto ended = pass_ended(ui, 1);
  fs::permissions(secret, fs::perms::owner_all);  // the temporary directory can be removed again
  ASSERT_TRUE(ended) << read_file(service.log()) << ui.last_line();
  EXPECT_EQ(ended->local.kind, StatusKind::local_index_failed);
  EXPECT_NE(ended->local.error.find(secret.string()), std::string::npos) << ended->local.error;
  EXPECT_NE(ended->local.error.find("Permission denied"), std::string::npos) << ended->local.error;
  EXPECT_EQ(panel_hits(ui, "quince").size(), 4u);
  EXPECT_EQ(panel_hits(ui, "claude").size(), 3u);
  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
}

// A chat written line by line, each line in two writes as an agent's may land, while scans (which
// need a signed-in user) and the passes they wake run again and again: it is never shown as
// failed, and in the end every message is found.
class LiveChatEndToEnd : public testing::SignedInRun {};

TEST_F(LiveChatEndToEnd, AChatBeingWrittenIsNeverShownAsFailed) {
  add_codex("0199a1b2-0000-7000-8000-0000000000a1", "sessions", 2, "quince");
  const auto live = add_codex("0199a1b2-0000-7000-8000-0000000000a2", "sessions", 1, "medlar");
  start();
  std::vector<std::string> failures;
  ui_.watch([&](const AppSnapshot& s) {
    if (s.local.kind == StatusKind::local_indexing_failed || s.local.kind == StatusKind::local_index_failed) {
      failures.push_back(s.local.error);
    }
  });
  sign_in();
  auto scan = [&] {
    ASSERT_TRUE(ui_.send(UiAction{Scan{}}));
    ASSERT_TRUE(ui_.next_snapshot([](const AppSnapshot& s) { return s.activities.scan == desktop::Activity::scanning; }));
    ASSERT_TRUE(ui_.next_snapshot([](const AppSnapshot& s) { return s.activities.scan == desktop::Activity::idle; }))
        << read_file(service_->log());
  };
  constexpr int kMessages = 12;
  for (int m = 1; m < kMessages; ++m) {
    const std::string line = desktop::testing::codex_message(m, "medlar");
    const std::size_t half = line.size() / 2;
    std::ofstream(live.path, std::ios::binary | std::ios::app) << line.substr(0, half);
    // A scan, and the pass it wakes, find the line cut short.
    scan();
    std::ofstream(live.path, std::ios::binary | std::ios::app) << line.substr(half);
  }
  // Every message is found once a pass has read the whole file.
  std::vector<std::string> hits;
  for (int tries = 0; tries < 5 && hits.size() != static_cast<std::size_t>(kMessages); ++tries) {
    scan();
    ASSERT_TRUE(pass_ended(ui_, 0)) << read_file(service_->log());
    hits = panel_hits(ui_, "medlar");
  }
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(hits.size(), static_cast<std::size_t>(kMessages));
  EXPECT_EQ(distinct(hits), static_cast<std::size_t>(kMessages));
  stop();
}

}  // namespace
}  // namespace norvane::macos
