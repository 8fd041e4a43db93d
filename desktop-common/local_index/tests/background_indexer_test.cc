#include "desktop-common/local_index/background_indexer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "async/unique_fd.h"

#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "search-engine/index_store.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::claude_code_chat;
using testing::LocalIndexFixture;

// Records every event; tests wait for the n-th `Finished`.
class RecordingSink {
 public:
  void operator()(const IndexingEvent& event) {
    std::function<void(const IndexingEvent&)> hook;
    {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      if (std::holds_alternative<IndexingFinished>(event)) ++finished_;
      hook = hook_;
    }
    if (hook) hook(event);
    changed_.notify_all();
  }
  bool wait_finished(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_ >= count; });
  }
  std::vector<IndexingEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void on_event(std::function<void(const IndexingEvent&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<IndexingEvent> events_;
  std::size_t finished_ = 0;
  std::function<void(const IndexingEvent&)> hook_;
};

// A compact rendering of an event list, for comparing whole orders.
std::string render(const std::vector<IndexingEvent>& events) {
  std::string out;
  for (const auto& event : events) {
    if (std::holds_alternative<IndexingStarted>(event)) out += "S ";
    if (const auto* p = std::get_if<IndexingProgress>(&event)) {
      out += "P" + std::to_string(p->completed) + "/" + std::to_string(p->total) + " ";
    }
    if (const auto* c = std::get_if<IndexingChat>(&event)) out += c->result ? "C " : "E ";
    if (std::holds_alternative<IndexingFailed>(event)) out += "F ";
    if (std::holds_alternative<IndexingFinished>(event)) out += "D ";
  }
  return out;
}

class BackgroundIndexerTest : public LocalIndexFixture {
 protected:
  void write_claude_chat(const std::string& id, int messages) {
    const fs::path path = home() / ".claude/projects/-a" / (id + ".jsonl");
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << claude_code_chat(id, messages);
  }

  BackgroundIndexer start() {
    BackgroundIndexerConfig config{AccountSource{store_, "https://api.example.com", {}}, home(),
                                   temp_.path() / "state.json", index(),
                                   [this](const IndexingEvent& event) { sink_(event); }};
    fs::create_directories(home());
    auto indexer = BackgroundIndexer::start(std::move(config));
    if (!indexer) throw std::runtime_error(indexer.error().chain());
    return std::move(indexer).value();
  }

  // Starts the indexer, stops it at its first reported chat and waits for the thread: the events
  // reported by then.
  std::string stopped_at_first_chat() {
    std::promise<BackgroundIndexer*> started;
    std::shared_future<BackgroundIndexer*> handle = started.get_future().share();
    std::atomic<bool> once = false;
    sink_.on_event([&](const IndexingEvent& event) {
      if (std::holds_alternative<IndexingChat>(event) && !once.exchange(true)) handle.get()->request_stop();
    });
    auto indexer = start();
    started.set_value(&indexer);
    EXPECT_TRUE(indexer.wait());
    sink_.on_event({});
    return render(sink_.events());
  }

  ApplicationStore store_ = ApplicationStore::create();
  RecordingSink sink_;
};

TEST_F(BackgroundIndexerTest, PassWithoutChats) {
  auto indexer = start();
  ASSERT_TRUE(sink_.wait_finished(1));
  EXPECT_TRUE(indexer.stop_and_wait());
  EXPECT_EQ(render(sink_.events()), "S P0/0 D ");
  const IndexFreshness freshness = index().freshness();
  EXPECT_EQ(freshness.errors, 0u);
  EXPECT_EQ(freshness.deferred, 0u);
  EXPECT_TRUE(freshness.last_complete_pass);
  EXPECT_FALSE(freshness.pass_running);
}

TEST_F(BackgroundIndexerTest, IndexesEveryChatAndReportsInOrder) {
  for (int i = 0; i < 3; ++i) write_claude_chat("3f1c2a4e-0000-4000-8000-00000000000" + std::to_string(i), 2 + i);
  auto indexer = start();
  ASSERT_TRUE(sink_.wait_finished(1));
  indexer.wake();
  ASSERT_TRUE(sink_.wait_finished(2));
  EXPECT_TRUE(indexer.stop_and_wait());
  const auto events = sink_.events();
  EXPECT_EQ(render(events).substr(0, 36), "S P0/3 C P1/3 C P2/3 C P3/3 D S P0/3");
  std::uint64_t written = 0;
  std::size_t unchanged = 0;
  for (const auto& event : events) {
    if (const auto* chat = std::get_if<IndexingChat>(&event)) {
      ASSERT_TRUE(chat->result) << chat->result.error().chain();
      written += chat->result->new_messages;
      unchanged += chat->result->unchanged;
    }
  }
  EXPECT_EQ(written, 2u + 3u + 4u);
  EXPECT_EQ(unchanged, 3u);  // the second pass answered every chat from receipts
  EXPECT_EQ(store_.snapshot()->account_generation, 0u);
  EXPECT_TRUE(index().freshness().last_complete_pass);
}

TEST_F(BackgroundIndexerTest, WakeUpsDuringAPassGiveOneMorePass) {
  write_claude_chat("3f1c2a4e-0000-4000-8000-000000000001", 2);
  std::promise<BackgroundIndexer*> started;
  std::shared_future<BackgroundIndexer*> handle = started.get_future().share();
  std::atomic<int> woken = 0;
  sink_.on_event([&](const IndexingEvent& event) {
    if (std::holds_alternative<IndexingChat>(event) && woken.fetch_add(1) == 0) {
      for (int i = 0; i < 3; ++i) handle.get()->wake();
    }
  });
  auto indexer = start();
  started.set_value(&indexer);
  ASSERT_TRUE(sink_.wait_finished(2));
  EXPECT_TRUE(indexer.stop_and_wait());
  const std::string rendered = render(sink_.events());
  EXPECT_EQ(rendered, "S P0/1 C P1/1 D S P0/1 C P1/1 D ");
}

// The engine sets aside an index it finds damaged and answers as if it never existed: the search
// that finds it gone has the indexer make it again at once, not at its next pass a minute later.
TEST_F(BackgroundIndexerTest, ASearchFindingTheIndexGoneStartsAPass) {
  write_claude_chat("3f1c2a4e-0000-4000-8000-000000000001", 2);
  auto indexer = start();
  ASSERT_TRUE(sink_.wait_finished(1));
  common_api::SearchChatsRequest request;
  request.query = "claude";
  ASSERT_EQ(run(index().search_request(request)).value().messages.size(), 2u);

  fs::remove_all(directory() / common_api::Uuid{}.to_string() / "index");
  // The engine keeps its readers open until no search has come for its idle release; only the
  // search after that opens the loss. Nothing outside the engine shows the release, so wait it out.
  std::this_thread::sleep_for(search_engine::IndexStore::kIdleRelease + std::chrono::milliseconds(500));
  auto lost = run(index().search_request(request));
  ASSERT_TRUE(lost) << lost.error().message();
  EXPECT_TRUE(lost->messages.empty());
  ASSERT_TRUE(sink_.wait_finished(2));
  EXPECT_EQ(run(index().search_request(request)).value().messages.size(), 2u);
  EXPECT_TRUE(indexer.stop_and_wait());
}

TEST_F(BackgroundIndexerTest, TurboIndexesInBatches) {
  for (int i = 0; i < 14; ++i) {
    write_claude_chat("3f1c2a4e-0000-4000-8000-0000000000" + std::to_string(10 + i), 1);
  }
  store_.set_turbo(true);
  auto indexer = start();
  ASSERT_TRUE(sink_.wait_finished(1));
  EXPECT_TRUE(indexer.stop_and_wait());
  std::size_t indexed = 0;
  for (const auto& event : sink_.events()) {
    if (const auto* chat = std::get_if<IndexingChat>(&event)) indexed += chat->result && chat->result->checked == 1;
  }
  EXPECT_EQ(indexed, 14u);
  EXPECT_FALSE(store_.snapshot()->turbo.enabled);  // a finished pass switches Turbo off
}

}  // namespace
}  // namespace norvane::desktop

namespace norvane::desktop {
namespace {

TEST(TurboBatchTest, ReceiptedRunsAreBatchedApartFromWork) {
  std::vector<LocalTrace> chats(40);
  IndexedReceipts receipts;
  for (std::size_t i = 0; i < chats.size(); ++i) {
    chats[i].path = "/c/" + std::to_string(i);
    if (i < 30) receipts[chats[i].path] = IndexedReceipt{};
  }
  std::vector<TurboBatch> plan;
  for (std::size_t position = 0; position < chats.size();) {
    plan.push_back(plan_turbo_batch(chats, position, receipts));
    position += plan.back().size;
  }
  EXPECT_EQ(plan, (std::vector<TurboBatch>{{12, false}, {12, false}, {6, false}, {10, true}}));
}

TEST_F(BackgroundIndexerTest, StopDuringAPassEndsWithoutFinished) {
  for (int i = 0; i < 6; ++i) write_claude_chat("3f1c2a4e-0000-4000-8000-00000000002" + std::to_string(i), 3);
  store_.set_turbo(true);
  std::promise<void> started;
  std::atomic<bool> once = false;
  sink_.on_event([&](const IndexingEvent& event) {
    if (std::holds_alternative<IndexingProgress>(event) && !once.exchange(true)) started.set_value();
  });
  auto indexer = start();
  started.get_future().wait();
  EXPECT_TRUE(indexer.stop_and_wait());
  const std::string rendered = render(sink_.events());
  EXPECT_EQ(rendered.find('D'), std::string::npos) << rendered;
}

// The stop reaches the pass while the engine works on the next batch: the pass is cut short
// there and reports nothing more, so Turbo stays as the user set it for the next run.
TEST_F(BackgroundIndexerTest, AStoppedPassReportsNoFailureAndKeepsTurbo) {
  // More chats than one Turbo batch, so the stop finds the pass at work on the second.
  for (int i = 0; i < 14; ++i) write_claude_chat("3f1c2a4e-0000-4000-8000-0000000004" + std::to_string(10 + i), 3);
  store_.indexing_started(14);
  store_.set_turbo(true);
  const std::string rendered = stopped_at_first_chat();
  EXPECT_EQ(rendered.find_first_of("EFD"), std::string::npos) << rendered;
  EXPECT_TRUE(store_.snapshot()->turbo.enabled);
  EXPECT_FALSE(store_.snapshot()->local.kind == StatusKind::local_indexing_failed);
}

// A stop that comes while the chats are being found ends the pass before the next chat file,
// with nothing reported after the start.
TEST_F(BackgroundIndexerTest, AStopDuringDiscoveryEndsThePassBeforeTheNextChat) {
  for (int i = 0; i < 30; ++i) write_claude_chat("3f1c2a4e-0000-4000-8000-0000000005" + std::to_string(10 + i), 1);
  InspectCache read;
  std::promise<BackgroundIndexer*> started;
  std::shared_future<BackgroundIndexer*> handle = started.get_future().share();
  BackgroundIndexerConfig config{AccountSource{store_, "https://api.example.com", {}}, home(),
                                 temp_.path() / "state.json", index(),
                                 [this](const IndexingEvent& event) { sink_(event); },
                                 [&](std::stop_token stop) {
                                   handle.get()->request_stop();
                                   return discover_traces_in(home(), &read, stop);
                                 }};
  auto indexer = BackgroundIndexer::start(std::move(config)).value();
  started.set_value(&indexer);
  EXPECT_TRUE(indexer.wait());
  EXPECT_EQ(read.size(), 0u);
  EXPECT_EQ(render(sink_.events()), "S ");
  EXPECT_NE(store_.snapshot()->local.kind, StatusKind::local_indexing);
}

// An engine that takes connections and never answers: the stop finds the pass waiting for it,
// and the request cut short comes back as an error the pass must not report.
TEST_F(BackgroundIndexerTest, AStopWhileTheEngineIsAskedReportsNoFailure) {
  async::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener.get(), 8), 0);
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&at), &size), 0);
  auto silent = LocalIndex::new_with_index_heap("http://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "/",
                                                temp_.path() / "silent.search", common_api::Uuid{}, 128'000'000);
  ASSERT_TRUE(silent) << silent.error().chain();
  write_claude_chat("3f1c2a4e-0000-4000-8000-000000000601", 2);
  store_.indexing_started(1);
  fs::create_directories(home());
  BackgroundIndexerConfig config{AccountSource{store_, "https://api.example.com", {}}, home(),
                                 temp_.path() / "state.json", *silent,
                                 [this](const IndexingEvent& event) { sink_(event); }};
  auto indexer = BackgroundIndexer::start(std::move(config)).value();
  pollfd asked{listener.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&asked, 1, 20'000), 1) << "the pass never asked the engine";
  async::UniqueFd held(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
  EXPECT_TRUE(indexer.stop_and_wait());
  const std::string rendered = render(sink_.events());
  EXPECT_EQ(rendered.find_first_of("EFD"), std::string::npos) << rendered;
  EXPECT_NE(store_.snapshot()->local.kind, StatusKind::local_indexing_failed);
}

// Chats whose receipts the catalog holds, for checking what was receipted when.
std::size_t receipted(const LocalIndex& index) {
  const DesktopState catalog = index.load_catalog().value();
  std::size_t count = 0;
  for (const auto& [key, record] : catalog.traces) count += record.indexed_messages.has_value();
  return count;
}

// Chats that need reading are indexed side by side; what the store, the catalog and the events
// see keeps the order of the chats, and a chat that fails reports in its place.
TEST_F(BackgroundIndexerTest, ChatsReadAheadAreReportedAndReceiptedInOrder) {
  const char* ids[] = {"3f1c2a4e-0000-4000-8000-000000000701", "3f1c2a4e-0000-4000-8000-000000000702",
                       "3f1c2a4e-0000-4000-8000-000000000703", "3f1c2a4e-0000-4000-8000-000000000704"};
  for (int i = 0; i < 4; ++i) {
    write_claude_chat(ids[i], 40 + i);
    const fs::path path = home() / ".claude/projects/-a" / (std::string(ids[i]) + ".jsonl");
    // The third chat (newest first) ends in a record outside the model.
    if (i == 2) std::ofstream(path, std::ios::binary | std::ios::app) << "{\"type\":\"mystery\"}\n";
    set_mtime(path, 1'700'000'000 - 10 * i);
  }
  std::vector<std::size_t> receipts_at_chat;
  std::vector<std::string> order;
  sink_.on_event([&](const IndexingEvent& event) {
    if (const auto* chat = std::get_if<IndexingChat>(&event)) {
      receipts_at_chat.push_back(receipted(index()));
      order.push_back(chat->chat_id);
    }
  });
  auto indexer = start();
  ASSERT_TRUE(sink_.wait_finished(1));
  EXPECT_TRUE(indexer.stop_and_wait());
  const auto events = sink_.events();
  EXPECT_EQ(render(events), "S P0/4 C P1/4 C P2/4 E P3/4 C P4/4 D ");
  EXPECT_EQ(order, (std::vector<std::string>(std::begin(ids), std::end(ids))));
  // The receipts of the chats indexed together are written before the first of them is reported.
  EXPECT_EQ(receipts_at_chat, (std::vector<std::size_t>{3, 3, 3, 3}));
  std::uint64_t written = 0;
  for (const auto& event : events) {
    if (const auto* chat = std::get_if<IndexingChat>(&event); chat && chat->result) written += chat->result->new_messages;
  }
  EXPECT_EQ(written, 40u + 41u + 43u);
}

// The stop comes while the chat after the first batch is read ahead: that chat is dropped
// unreported and unreceipted, and the thread ends cleanly.
TEST_F(BackgroundIndexerTest, AStopWhileTheNextChatIsReadAheadDropsIt) {
  const std::size_t chats = kIndexBatchChats + 2;
  for (std::size_t i = 0; i < chats; ++i) {
    const std::string id = "3f1c2a4e-0000-4000-8000-0000000008" + std::to_string(10 + i);
    write_claude_chat(id, 300);
    set_mtime(home() / ".claude/projects/-a" / (id + ".jsonl"), 1'700'000'000 - 10 * static_cast<int>(i));
  }
  // The chat after the batch was started ahead before the batch's ingest.
  const std::string total = std::to_string(chats);
  EXPECT_EQ(stopped_at_first_chat(), "S P0/" + total + " C P1/" + total + " ");
  EXPECT_EQ(receipted(index()), kIndexBatchChats);
}

// The change comes while the first batch of chats is reported: the chats after it go to the
// account's index (and the guest's first batch with the guest history's import).
TEST_F(BackgroundIndexerTest, AccountChangeDuringAPassMovesToTheNewIndex) {
  const std::size_t chats = kIndexBatchChats + 3;
  for (std::size_t i = 0; i < chats; ++i) {
    write_claude_chat("3f1c2a4e-0000-4000-8000-0000000003" + std::to_string(10 + i), 1);
  }
  std::atomic<bool> signed_in = false;
  sink_.on_event([&](const IndexingEvent& event) {
    if (std::holds_alternative<IndexingChat>(event) && !signed_in.exchange(true)) store_.account_changed("ana");
  });
  BackgroundIndexerConfig config{
      AccountSource{store_, "https://api.example.com",
                    [&]() -> Result<std::optional<BackupAccount>> {
                      if (!signed_in) return std::optional<BackupAccount>();
                      return std::optional<BackupAccount>(BackupAccount{"https://api.example.com", "user_ana"});
                    }},
      home(), temp_.path() / "state.json", index(), [this](const IndexingEvent& event) { sink_(event); }};
  fs::create_directories(home());
  auto indexer = BackgroundIndexer::start(std::move(config)).value();
  ASSERT_TRUE(sink_.wait_finished(1));
  EXPECT_TRUE(indexer.stop_and_wait());
  const LocalIndex account = index().with_owner(account_owner(BackupAccount{"https://api.example.com", "user_ana"}));
  EXPECT_FALSE(index().freshness().last_complete_pass);
  EXPECT_FALSE(account.freshness().last_complete_pass);
  // The chats after the change went into the account's catalog.
  EXPECT_EQ(account.load_catalog().value().traces.size(), chats);
}

}  // namespace
}  // namespace norvane::desktop
