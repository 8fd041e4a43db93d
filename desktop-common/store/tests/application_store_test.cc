/*
 * Exercises ApplicationStore: the starting snapshot, a revision that rises only when a change
 * alters the snapshot, the notification cap, concurrent commits seen through a watch receiver,
 * poisoning after a throwing change, and how status lines are routed into slots. Reads go through
 * snapshot(), changes through named methods or through commit with a StoreData callback, and
 * subscribe() returns a receiver that sees each publication.
 */
#include "desktop-common/store/application_store.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "async/runtime.h"

namespace norvane::desktop {
namespace {

// Each store gets its own 36-character instance_id, so two stores never share one.
TEST(ApplicationStoreTest, NewStoreShowsTheStartingStateAtRevisionZero) {
  ApplicationStore store = ApplicationStore::create();
  ApplicationStore other = ApplicationStore::create();
  auto s = store.snapshot();
  EXPECT_EQ(s->revision, 0u);
  EXPECT_EQ(s->lifecycle, Lifecycle::starting);
  EXPECT_EQ(s->activities, Activities{});
  EXPECT_EQ(s->mcp, McpUpdate{});
  EXPECT_FALSE(s->catalog_loaded);
  EXPECT_EQ(s->catalog_total, 0u);
  EXPECT_EQ(s->instance_id.size(), 36u);
  EXPECT_NE(s->instance_id, other.snapshot()->instance_id);
}

// Three real changes take the revision from 0 to 3. After that, repeating the same mcp statuses,
// moving lifecycle back to starting and dismissing an id that does not exist each leave both the
// revision and the receiver untouched.
TEST(ApplicationStoreTest, RevisionRisesByOneForEachRealChangeOnly) {
  ApplicationStore store = ApplicationStore::create();
  auto receiver = store.subscribe();
  store.lifecycle(Lifecycle::regular);
  store.mcp(McpStatus::installed, McpStatus::missing);
  store.fail("disk gone");
  EXPECT_EQ(store.snapshot()->revision, 3u);
  EXPECT_TRUE(receiver.has_changed());
  // Marks the current value as seen, so has_changed below reports only later publications.
  receiver.borrow_and_update();

  // Changes that leave the snapshot as it is publish nothing.
  store.mcp(McpStatus::installed, McpStatus::missing);
  store.lifecycle(Lifecycle::starting);  // never back from regular
  store.dismiss_notification(42);
  EXPECT_EQ(store.snapshot()->revision, 3u);
  EXPECT_FALSE(receiver.has_changed());

  store.lifecycle(Lifecycle::quitting);
  store.lifecycle(Lifecycle::regular);  // quitting is final
  EXPECT_EQ(store.snapshot()->lifecycle, Lifecycle::quitting);
  // 4 is the earlier 3 plus the move to quitting; the attempt to return to regular published
  // nothing.
  EXPECT_EQ(store.snapshot()->revision, 4u);
}

// Posts 101 notifications. The id of each is the revision reached by its own commit. The list then
// holds only the newest 100, "failure 1" to "failure 100", with strictly rising ids.
TEST(ApplicationStoreTest, NotificationsKeepTheNewestHundredWithTheirRevisionAsId) {
  ApplicationStore store = ApplicationStore::create();
  for (int i = 0; i < 101; ++i) {
    store.notify(NotificationKind::action_failed("failure " + std::to_string(i)));
    EXPECT_EQ(store.snapshot()->notifications.back().id, store.snapshot()->revision);
  }
  const auto& list = store.snapshot()->notifications;
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().kind.diagnostic, "failure 1");
  EXPECT_EQ(list.back().kind.diagnostic, "failure 100");
  for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1].id, list[i].id);

  std::uint64_t revision = store.snapshot()->revision;
  // Dismissing an existing notification removes it and counts as one change, raising the revision
  // by exactly one.
  store.dismiss_notification(list.front().id);
  EXPECT_EQ(store.snapshot()->notifications.size(), 99u);
  EXPECT_EQ(store.snapshot()->revision, revision + 1);
}

// 8 threads each commit 200 times, setting preferences_pending to a value no other commit uses, so
// every commit publishes and the final revision is 1600. A watch receiver can skip intermediate
// values, so the watcher only requires the revisions it sees to rise strictly and to end at 1600.
TEST(ApplicationStoreTest, ConcurrentCommitsPublishStrictlyIncreasingRevisions) {
  ApplicationStore store = ApplicationStore::create();
  constexpr int kThreads = 8;
  constexpr int kChanges = 200;
  async::Runtime runtime(2, 1);
  auto receiver = store.subscribe();
  auto watcher = [](async::WatchReceiver<AppSnapshot> rx,
                    std::uint64_t target) -> boost::asio::awaitable<std::vector<std::uint64_t>> {
    std::vector<std::uint64_t> seen;
    // The loop stops once the last seen revision reaches the target, or when changed() reports
    // that no more values will come.
    while (seen.empty() || seen.back() < target) {
      bool more = co_await rx.changed();
      if (!more) break;
      seen.push_back(rx.borrow_and_update()->revision);
    }
    co_return seen;
  };
  // The receiver was subscribed before any commit, so the final publication cannot be missed even
  // if the watcher starts late.
  auto watching = runtime.spawn(watcher(receiver, kThreads * kChanges));

  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&store, t] {
      for (int i = 0; i < kChanges; ++i) {
        // t * kChanges + i + 1 runs from 1 to 1600 with no repeats; for example, t = 7 and i = 199
        // give 1600.
        store.commit([&](StoreData& data) { data.preferences_pending = t * kChanges + i + 1; });
      }
    });
  }
  for (auto& w : writers) w.join();

  // Every commit set a value no other commit sets, so each one published.
  EXPECT_EQ(store.snapshot()->revision, static_cast<std::uint64_t>(kThreads * kChanges));
  // Both layers of result are checked before the vector of revisions is read.
  auto joined = runtime.block_on(watching.join());
  ASSERT_TRUE(joined.ok());
  ASSERT_TRUE(joined.value().ok());
  const auto& seen = joined.value().value();
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), static_cast<std::uint64_t>(kThreads * kChanges));
}

// A commit whose callback throws passes the exception to the caller and poisons the store. Later
// changes and catalog_view() throw StorePoisoned, but snapshot() still returns the last published
// snapshot at revision 0. The 7 written before the throw was therefore never published.
TEST(ApplicationStoreTest, AFailureInsideAChangePoisonsTheStore) {
  ApplicationStore store = ApplicationStore::create();
  EXPECT_THROW(store.commit([](StoreData& data) {
    data.preferences_pending = 7;
    throw std::runtime_error("broken change");
  }),
               std::runtime_error);
  try {
    store.lifecycle(Lifecycle::regular);
    ADD_FAILURE() << "a poisoned store accepted a change";
  } catch (const StorePoisoned& e) {
    EXPECT_STREQ(e.what(), "application state lock poisoned");
  }
  EXPECT_THROW(store.catalog_view(), StorePoisoned);
  // The last published snapshot is still readable.
  EXPECT_EQ(store.snapshot()->revision, 0u);
}

// In the cleanup slot, a failure line arriving while the activity is cleaning_up only records the
// activity. The same line with Activity::idle turns cleanup into CleanupUpdate::failed.
TEST(ApplicationStoreTest, StatusSlotsKeepTheirLines) {
  ApplicationStore store = ApplicationStore::create();
  store.status(StatusSlot::cleanup, StatusLine::failure(StatusKind::cleanup_failed, "busy"), Activity::cleaning_up);
  EXPECT_EQ(store.snapshot()->cleanup, CleanupUpdate::idle());
  EXPECT_EQ(store.snapshot()->activities.cleanup, Activity::cleaning_up);
  store.status(StatusSlot::cleanup, StatusLine::failure(StatusKind::cleanup_failed, "busy"), Activity::idle);
  EXPECT_EQ(store.snapshot()->cleanup, CleanupUpdate::failed("busy"));

  store.account_changed("ana@example.com");
  store.upload_all_requested(true);
  store.upload_checking_started(1, BackupSummary{5, 0, 0, 0, 0});
  // Once upload checking has started, an upload_progress line leaves the upload kind at
  // checking_backups, while updating_chats replaces it.
  store.status(StatusSlot::scan, StatusLine::upload(StatusKind::upload_progress, {}), Activity::scanning);
  EXPECT_EQ(store.snapshot()->upload.kind, StatusKind::checking_backups);
  store.status(StatusSlot::scan, StatusLine::of(StatusKind::updating_chats), Activity::scanning);
  EXPECT_EQ(store.snapshot()->upload.kind, StatusKind::updating_chats);

  // The account slot stores the line as given in account_status.
  store.status(StatusSlot::account, StatusLine::failure(StatusKind::app_error, "no sign-in"), Activity::idle);
  EXPECT_EQ(store.snapshot()->account_status, StatusLine::failure(StatusKind::app_error, "no sign-in"));
}

}  // namespace
}  // namespace norvane::desktop
