/*
 * Drives ApplicationStore's page-query task against a fake history search and a hand-moved clock.
 * SetUp puts two codex chats in the catalog and starts the task, routing its debounce waits to
 * ManualClock, so no wait ends until a test calls advance. Tests make requests through ask, let a
 * numbered debounce wait run out with debounce_passes, and read the result through answered, which
 * blocks until both pages have settled for a given chat request id. FakeSearch records which texts
 * started, finished or were dropped, so tests can tell which searches the task ran or cancelled.
 * TearDown aborts the task and expects it to end cancelled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include <boost/system/system_error.hpp>

#include "async/runtime.h"
#include "async/time.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using common_api::SearchMessage;
using common_api::SourceKind;
using testing::chat_ref;

using namespace std::chrono_literals;

// A history search that records what it was asked. Texts starting with "slow" wait until they
// are dropped; "held" waits too but, as the engine's client does, answers its cancellation with
// a failure; "fail" fails.
class FakeSearch : public HistorySearch {
 public:
  boost::asio::awaitable<Result<HistorySearchOutcome, std::string>> search(std::string text, HistorySearchScope,
                                                                         std::size_t limit) override {
    // Every search the store makes here must ask for 20 results.
    EXPECT_EQ(limit, 20u);
    // Recorded before any wait, so wait_started sees a search as soon as it begins, even one that
    // never ends.
    record(started_, text);
    // Counts the searches dropped before they ended.
    struct DropWatch {
      FakeSearch* self;
      std::string text;
      bool ended = false;
      ~DropWatch() {
        if (!ended) self->record(self->dropped_, text);
      }
    } watch{this, text};
    // This is a real hour-long async sleep, not the manual clock, so a slow search ends only when
    // the task cancels it.
    if (text.starts_with("slow")) co_await async::sleep_for(1h);
    if (text.starts_with("held")) {
      // The caught cancellation turns into a returned failure, which tests check never reaches the
      // page as its error.
      try {
        co_await async::sleep_for(1h);
      } catch (const boost::system::system_error&) {
      }
      co_return Unexpected(std::string("Local search failed: Operation canceled"));
    }
    watch.ended = true;
    record(finished_, text);
    // "fail" counts as finished and then returns an error; only the exact text fails, so "fail"
    // differs from "failure".
    if (text == "fail") co_return Unexpected(std::string("Remote search timed out."));
    HistorySearchOutcome outcome;
    SearchMessage message;
    message.message_id = *common_api::MessageId::from_str("msg_" + std::string(64, 'a'));
    message.source = SourceKind::codex;
    message.chat_id = testing::chat_id("a");
    message.timestamp = *common::Timestamp::parse("1970-01-01T00:00:00Z");
    message.text = "hit for " + text;
    outcome.messages.push_back(message);
    // A total of 143 is far from the single message returned, so tests can tell the page's own
    // count from the search's count of every hit.
    outcome.total = 143;
    // The store turns this into a remote_unavailable SearchNotice in the snapshot.
    outcome.remote_notice = RemoteSearchNotice::timed_out;
    co_return outcome;
  }

  std::vector<std::string> started() { return copy(started_); }
  // Waits until `count` searches have started; false after a minute.
  bool wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return started_.size() >= count; });
  }
  std::vector<std::string> finished() { return copy(finished_); }
  std::vector<std::string> dropped() { return copy(dropped_); }

 private:
  // Notifying under the lock wakes wait_started callers on the test thread, since searches run on
  // the runtime's threads.
  void record(std::vector<std::string>& list, const std::string& text) {
    std::lock_guard lock(mutex_);
    list.push_back(text);
    changed_.notify_all();
  }
  // Returns a copy taken under the lock, because the runtime's threads may still be appending.
  std::vector<std::string> copy(const std::vector<std::string>& list) {
    std::lock_guard lock(mutex_);
    return list;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_, finished_, dropped_;
};

// A clock that stands still until the test moves it: sleeps end only in `advance`.
class ManualClock {
 public:
  // The deadline is measured on the clock's own now_, not real time. A sleep of kQueryDebounce
  // begun at zero wakes only once advance has moved now_ to at least kQueryDebounce.
  boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
    auto sleeper = std::make_shared<Sleeper>();
    {
      std::lock_guard lock(mutex_);
      sleeper->deadline = now_ + duration;
      sleepers_.push_back(sleeper);
      // started_ counts every sleep ever begun, not the ones still waiting, so wait_sleeps(3)
      // means the third debounce wait has begun.
      ++started_;
      changed_.notify_all();
    }
    // A cancelled sleep leaves the clock.
    struct Leave {
      ManualClock* clock;
      std::shared_ptr<Sleeper> sleeper;
      ~Leave() {
        std::lock_guard lock(clock->mutex_);
        std::erase(clock->sleepers_, sleeper);
      }
    } leave{this, sleeper};
    co_await sleeper->due.notified();
  }

  // Waits until `count` sleeps have begun; false after a minute.
  bool wait_sleeps(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return started_ >= count; });
  }

  // For example, with a deadline of kQueryDebounce, advancing by kQueryDebounce - 1 ms leaves it
  // waiting, and one more millisecond wakes it. Woken sleepers stay listed until their own Leave
  // removes them.
  void advance(std::chrono::steady_clock::duration by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    for (const auto& sleeper : sleepers_) {
      if (sleeper->deadline <= now_) sleeper->due.notify_one();
    }
  }

 private:
  struct Sleeper {
    std::chrono::steady_clock::duration deadline{};
    async::Notify due;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::duration now_{};
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
  std::size_t started_ = 0;
};

class PageQueriesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Titles "chat a" and "chat b" let a text such as "chat" match catalog titles, while "fast"
    // matches none.
    store_.commit([](StoreData& d) {
      for (const char* id : {"a", "b"}) {
        ChatEntry e;
        e.id = catalog_key(SourceKind::codex, id);
        e.chat_ref = chat_ref(SourceKind::codex, id);
        e.title = std::string("chat ") + id;
        ApplicationStore::insert_catalog_entry(d, e.id, e);
      }
    });
    // Every debounce wait of the task goes to clock_, so only debounce_passes or advance can end
    // it.
    auto sleep = [this](std::chrono::steady_clock::duration d) { return clock_.sleep_for(d); };
    task_ = store_.start_queries(runtime_.executor(), runtime_.blocking_pool(), search_, sleep);
  }
  void TearDown() override {
    // The task runs until aborted, so the join must report cancellation rather than a normal end.
    task_.abort();
    auto joined = runtime_.block_on(task_.join());
    ASSERT_TRUE(joined.ok());
    EXPECT_TRUE(joined.value().is_cancelled());
  }

  // Waits until both pages answer, the chats page request `id`.
  std::shared_ptr<const AppSnapshot> answered(std::uint64_t id) {
    // Subscribing before the first borrow means a change made after that read still wakes the
    // loop.
    auto updates = store_.subscribe();
    auto wait = [&]() -> boost::asio::awaitable<std::shared_ptr<const AppSnapshot>> {
      for (;;) {
        auto s = updates.borrow_and_update();
        if (!s->chat_page.loading && s->chat_page.request_id == id && !s->project_page.loading) co_return s;
        // changed() returning false means the store's channel closed, which ends the wait with
        // null.
        if (!co_await updates.changed()) co_return nullptr;
      }
    };
    auto outcome = runtime_.block_on(async::timeout(std::chrono::minutes(1), wait()));
    // These are the three ways to fail: the minute ran out, the wait failed, or the channel
    // closed. The current snapshot is returned so the test can go on and report more.
    if (!outcome.ok() || !outcome.value().ok() || !outcome.value().value()) {
      ADD_FAILURE() << "the chats page never answered request " << id;
      return store_.snapshot();
    }
    return outcome.value().value();
  }

  // Lets the `count`th debounce wait of the task run out.
  void debounce_passes(std::size_t count) {
    ASSERT_TRUE(clock_.wait_sleeps(count));
    clock_.advance(kQueryDebounce);
  }

  DesktopStatus ask(std::string text) {
    // Page 0, every chat and no scope. Each accepted call raises the chat page's request id by one
    // after the initial pass's 0.
    return store_.request_chat_page_scoped(0, std::move(text), ChatFilter::all, std::nullopt, std::nullopt);
  }

  // clock_ is declared first and so destroyed last, after runtime_, whose threads run the sleeps
  // that use it.
  ManualClock clock_;
  async::Runtime runtime_{2, 2};
  ApplicationStore store_ = ApplicationStore::create();
  std::shared_ptr<FakeSearch> search_ = std::make_shared<FakeSearch>();
  async::Task<void> task_;
};

TEST_F(PageQueriesTest, FirstPassAnswersBothPagesWithoutSearching) {
  // Request 0 is the pass the task makes on start. It lists the catalog's two chats without a
  // search, so total_hits stays empty.
  auto s = answered(0);
  EXPECT_EQ(s->chat_page.total, 2u);
  EXPECT_EQ(s->chat_page.total_hits, std::nullopt);
  EXPECT_EQ(s->chats.size(), 2u);
  EXPECT_EQ(s->project_page.total, 1u);
  EXPECT_TRUE(search_->started().empty());
}

TEST_F(PageQueriesTest, RequestsInQuickSuccessionSearchOnceForTheNewestText) {
  answered(0);
  // Each newer text starts the wait again, before the last one has run out.
  ASSERT_TRUE(ask("cha").ok());
  // Each ask begins a new debounce wait before the previous one has run out; the counts 1, 2 and 3
  // confirm all three began.
  ASSERT_TRUE(clock_.wait_sleeps(1));
  ASSERT_TRUE(ask("chat").ok());
  ASSERT_TRUE(clock_.wait_sleeps(2));
  ASSERT_TRUE(ask("chat a").ok());
  ASSERT_TRUE(clock_.wait_sleeps(3));
  // All three waits began at the clock's zero, so one millisecond short of the debounce wakes none
  // of them.
  clock_.advance(kQueryDebounce - std::chrono::milliseconds(1));
  EXPECT_TRUE(search_->started().empty());
  clock_.advance(std::chrono::milliseconds(1));
  // Request 3 is the third ask after request 0.
  auto s = answered(3);
  EXPECT_EQ(search_->started(), std::vector<std::string>{"chat a"});
  EXPECT_EQ(s->chat_page.query, "chat a");
  // The page counts the hit it shows; the search's count of every hit travels beside it.
  EXPECT_EQ(s->chat_page.total, 1u);
  EXPECT_EQ(s->chat_page.total_hits, 143u);
  EXPECT_EQ(s->project_page.total_hits, std::nullopt);
  ASSERT_EQ(s->search_results.size(), 1u);
  EXPECT_EQ(s->search_results[0].text, "hit for chat a");
  EXPECT_EQ(s->search_results[0].chat.id, "codex/a");
  EXPECT_EQ(s->search_notices, std::vector<SearchNotice>{SearchNotice::remote_unavailable(RemoteSearchNotice::timed_out)});
}

TEST_F(PageQueriesTest, ANewerRequestDropsTheRunningSearch) {
  answered(0);
  ASSERT_TRUE(ask("slow search").ok());
  debounce_passes(1);
  // The first debounce has passed and the slow search is now running, so the next ask has
  // something to drop.
  ASSERT_TRUE(search_->wait_started(1));
  ASSERT_EQ(search_->started(), std::vector<std::string>{"slow search"});
  ASSERT_TRUE(ask("fast").ok());
  // The second sleep is the debounce begun for "fast"; once it passes, the task drops the slow
  // search and runs "fast".
  debounce_passes(2);
  auto s = answered(2);
  EXPECT_EQ(search_->dropped(), std::vector<std::string>{"slow search"});
  EXPECT_EQ(search_->finished(), std::vector<std::string>{"fast"});
  ASSERT_EQ(s->search_results.size(), 1u);
  EXPECT_EQ(s->search_results[0].text, "hit for fast");
  // No title holds "fast": the page counts the hit it shows.
  EXPECT_EQ(s->chat_page.total, 1u);
}

// Anything may wake the task (a catalog or account change); the search it drops is asked again,
// and its cancellation never shows as the page's failure.
TEST_F(PageQueriesTest, AWakeUpDuringASearchAsksAgainWithoutFailingThePage) {
  answered(0);
  ASSERT_TRUE(ask("held search").ok());
  debounce_passes(1);
  ASSERT_TRUE(search_->wait_started(1));
  // The wake-up drops the held search, which answers with its cancellation failure. A new debounce
  // wait then begins before the same text is searched again.
  store_.wake_queries();
  debounce_passes(2);
  ASSERT_TRUE(search_->wait_started(2));
  auto s = store_.snapshot();
  EXPECT_TRUE(s->chat_page.loading);
  // The page is still loading the retried search, and the held search's cancellation failure was
  // not stored as its error.
  EXPECT_FALSE(s->chat_page.error) << s->chat_page.error->diagnostic;
}

TEST_F(PageQueriesTest, ASearchFailureFailsBothCurrentPages) {
  answered(0);
  ASSERT_TRUE(ask("fail").ok());
  debounce_passes(1);
  auto s = answered(1);
  ASSERT_TRUE(s->chat_page.error);
  EXPECT_EQ(s->chat_page.error->diagnostic, "Remote search timed out.");
  // Both pages carry the same error value, and both lists are emptied rather than showing earlier
  // rows.
  EXPECT_EQ(s->project_page.error, s->chat_page.error);
  EXPECT_EQ(s->chat_page.total, 0u);
  EXPECT_TRUE(s->chats.empty());
  EXPECT_TRUE(s->projects.empty());
}

// A search refused while a pass ran (an account's history not imported yet) must not stand beside
// the status of the finished pass: the pages load again and the search is asked anew.
TEST_F(PageQueriesTest, AFailedPageIsAskedAgainWhenAPassEnds) {
  answered(0);
  store_.indexing_started(2);
  ASSERT_TRUE(ask("fail").ok());
  debounce_passes(1);
  // Request id 1 here carries the failed search made during the pass.
  ASSERT_TRUE(answered(1)->chat_page.error);
  // Ending the pass clears the failed page back to loading and begins another debounce wait, which
  // the second debounce_passes lets run out.
  store_.indexing_finished();
  auto s = store_.snapshot();
  EXPECT_EQ(s->local.kind, StatusKind::local_index_complete);
  EXPECT_TRUE(s->chat_page.loading);
  EXPECT_FALSE(s->chat_page.error) << s->chat_page.error->diagnostic;
  EXPECT_TRUE(s->project_page.loading);
  debounce_passes(2);
  ASSERT_TRUE(search_->wait_started(2));
  EXPECT_EQ(search_->started(), (std::vector<std::string>{"fail", "fail"}));
  // The retry reuses request 1 rather than making a new one, and fails the same way.
  EXPECT_EQ(answered(1)->chat_page.error->diagnostic, "Remote search timed out.");
}

// A page that answered keeps its rows when a pass ends; only the wake-up asks again.
TEST_F(PageQueriesTest, AnAnsweredPageStaysShownWhenAPassEnds) {
  answered(0);
  store_.indexing_started(2);
  ASSERT_TRUE(ask("chat").ok());
  debounce_passes(1);
  ASSERT_EQ(answered(1)->search_results.size(), 1u);
  store_.indexing_finished();
  auto s = store_.snapshot();
  // Ending the pass neither reloads the page nor clears the result it holds.
  EXPECT_FALSE(s->chat_page.loading);
  EXPECT_EQ(s->search_results.size(), 1u);
}

TEST_F(PageQueriesTest, BlankTextListsTheCatalogWithoutSearching) {
  answered(0);
  ASSERT_TRUE(ask("   ").ok());
  // No clock advance happens, yet request 1 answers, so whitespace-only text is listed without a
  // debounce wait or search.
  auto s = answered(1);
  EXPECT_EQ(s->chat_page.total, 2u);
  EXPECT_TRUE(s->search_results.empty());
  EXPECT_TRUE(search_->started().empty());
}

TEST_F(PageQueriesTest, RequestsBeyondTheBoundsChangeNothing) {
  answered(0);
  std::uint64_t revision = store_.snapshot()->revision;
  struct Case {
    std::uint64_t number;
    std::size_t bytes;
    bool accepted;
  };
  // The limits are inclusive: page kMaxPageNumber with 4096 bytes is accepted, and one past either
  // bound is refused. The text is all spaces, so the accepted case needs no search.
  for (const Case& c : {Case{kMaxPageNumber + 1, 1, false}, Case{0, 4097, false}, Case{kMaxPageNumber, 4096, true}}) {
    auto result = store_.request_chat_page_scoped(c.number, std::string(c.bytes, ' '), ChatFilter::all, std::nullopt,
                                                  std::nullopt);
    EXPECT_EQ(result.ok(), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(result.error().display(), "invalid local state: Page or search text is too large");
      // A refused request leaves the revision as it was, so no snapshot change is published.
      EXPECT_EQ(store_.snapshot()->revision, revision);
    }
  }
  EXPECT_FALSE(store_.request_project_page(kMaxPageNumber + 1, "").ok());
  EXPECT_FALSE(store_.set_related_page(kMaxPageNumber + 1).ok());
}

TEST_F(PageQueriesTest, SelectingAnUnknownChatClearsTheSelection) {
  store_.select_chat("codex/a");
  EXPECT_EQ(store_.snapshot()->selected_chat->id, "codex/a");
  // A nonzero related page shows whether the later selection resets it.
  ASSERT_TRUE(store_.set_related_page(4).ok());
  store_.select_chat("codex/zzz");
  EXPECT_FALSE(store_.snapshot()->selected_chat);
  // Selecting an unknown id clears the selection and also returns related_page to 0.
  EXPECT_EQ(store_.read([](const StoreData& d) { return d.related_page; }), 0u);
}

}  // namespace
}  // namespace norvane::desktop
