#include <gtest/gtest.h>

#include "desktop-common/store/application_store.h"
#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using common_api::ChatRef;
using common_api::SourceKind;
using testing::chat_ref;

constexpr std::int64_t kNow = 1'800'000'000;

ChatEntry chat(const std::string& id, std::string title, FileObservation observation, bool local = true) {
  ChatEntry e;
  e.id = catalog_key(SourceKind::codex, id);
  e.chat_ref = chat_ref(SourceKind::codex, id);
  e.title = std::move(title);
  e.local = local;
  e.observation = observation;
  return e;
}

FileObservation aged(std::int64_t seconds, std::uint64_t size = 10) {
  return FileObservation{size, static_cast<std::uint64_t>(kNow - seconds), 0};
}

class StoreCleanupTest : public ::testing::Test {
 protected:
  // A chat whose current file was uploaded.
  void add(ChatEntry e, bool uploaded = true, std::optional<FileObservation> uploaded_as = std::nullopt) {
    std::string key = e.id;
    BackupFact fact{uploaded_as ? uploaded_as : e.observation, uploaded};
    entries.insert_or_assign(key, std::move(e));
    facts.insert_or_assign(key, fact);
  }
  std::vector<std::string> ids(CleanupScope scope) {
    std::vector<std::string> out;
    for (const ChatRef& c : find_cleanup_candidates(entries, facts, scope, kNow).chats) out.push_back(c.chat_id.str());
    return out;
  }

  CatalogMap entries;
  BackupFactMap facts;
};

TEST_F(StoreCleanupTest, ThirtyDaysMeansAtLeast2592000Seconds) {
  add(chat("exact", "t", aged(2'592'000)));
  add(chat("short", "t", aged(2'591'999)));
  add(chat("old", "t", aged(8'000'000)));
  add(chat("future", "t", aged(-100)));
  EXPECT_EQ(ids(CleanupScope::thirty_days), (std::vector<std::string>{"exact", "old"}));
  EXPECT_EQ(ids(CleanupScope::ninety_days), (std::vector<std::string>{"old"}));
  EXPECT_EQ(ids(CleanupScope::all), (std::vector<std::string>{"future", "short", "exact", "old"}));
}

TEST_F(StoreCleanupTest, OnlyLocalFilesWhoseCurrentContentWasUploadedAreCandidates) {
  add(chat("changed", "t", aged(100)), true, aged(200));
  add(chat("not-uploaded", "t", aged(100)), false);
  add(chat("remote", "t", aged(100), false));
  add(chat("fine", "t", aged(100)));
  EXPECT_EQ(ids(CleanupScope::all), (std::vector<std::string>{"fine"}));
}

TEST_F(StoreCleanupTest, SizesSaturate) {
  add(chat("a", "t", aged(1, ~0ULL - 5)));
  add(chat("b", "t", aged(2, 10)));
  CleanupPreview preview = find_cleanup_candidates(entries, facts, CleanupScope::all, kNow);
  EXPECT_EQ(preview.files, 2u);
  EXPECT_EQ(preview.bytes, ~0ULL);
}

// Puts chats with uploaded current files into a store.
ApplicationStore store_with(const std::vector<ChatEntry>& chats) {
  ApplicationStore store = ApplicationStore::create();
  store.commit([&](StoreData& d) {
    for (const ChatEntry& e : chats) {
      ApplicationStore::insert_catalog_entry(d, e.id, e);
      d.backup_facts.insert_or_assign(e.id, BackupFact{e.observation, true});
    }
  });
  return store;
}

TEST(StoreCleanupPreviewTest, AnOvertakenPreviewIsNeverShown) {
  ApplicationStore store = store_with({chat("a", "Notes", aged(1)), chat("b", "Other", aged(2))});
  std::uint64_t first = store.cleanup_preview_requested();
  ASSERT_TRUE(store.cleanup_preview_started(first));
  CleanupPreview first_preview = store.indexed_cleanup_preview(CleanupScope::all);
  std::uint64_t second = store.cleanup_preview_requested();

  // The first finishes after the second was asked for: dropped, and the state stays checking.
  EXPECT_FALSE(store.cleanup_preview_if_current(first, CleanupUpdate::ready(2, 20), CleanupScope::all,
                                                first_preview.chats));
  EXPECT_EQ(store.snapshot()->cleanup, CleanupUpdate::checking());
  EXPECT_TRUE(store.snapshot()->cleanup_chats.empty());
  // A task that only now starts the first one stops at once.
  EXPECT_FALSE(store.cleanup_preview_started(first));

  ASSERT_TRUE(store.cleanup_preview_started(second));
  CleanupPreview preview = store.indexed_cleanup_preview(CleanupScope::all);
  EXPECT_TRUE(store.cleanup_preview_if_current(second, CleanupUpdate::ready(preview.files, preview.bytes),
                                               CleanupScope::thirty_days, preview.chats));
  auto s = store.snapshot();
  EXPECT_EQ(s->cleanup, CleanupUpdate::ready(2, 20));
  EXPECT_EQ(s->cleanup_chats.size(), 2u);
  EXPECT_EQ(s->cleanup_scope, CleanupScope::thirty_days);
  EXPECT_EQ(s->activities.cleanup, Activity::idle);
}

TEST(StoreCleanupPreviewTest, CleanupPageSearchesTitlesAndChecksItsBounds) {
  ApplicationStore store =
      store_with({chat("a", "Release NOTES", aged(1)), chat("b", "Other", aged(2)), chat("c", "notes 2", aged(3))});
  std::uint64_t n = store.cleanup_preview_requested();
  ASSERT_TRUE(store.cleanup_preview_started(n));
  CleanupPreview preview = store.indexed_cleanup_preview(CleanupScope::all);
  ASSERT_TRUE(store.cleanup_preview_if_current(n, CleanupUpdate::ready(3, 30), CleanupScope::all, preview.chats));

  ASSERT_TRUE(store.request_cleanup_page(0, "  Notes ").ok());
  auto s = store.snapshot();
  EXPECT_EQ(s->cleanup_page.query, "  Notes ");
  EXPECT_EQ(s->cleanup_page.total, 2u);
  EXPECT_EQ(s->cleanup_page.request_id, 1u);
  ASSERT_EQ(s->cleanup_chats.size(), 2u);
  EXPECT_EQ(s->cleanup_chats[0].id, "codex/a");

  std::string long_query(4097, 'x');
  auto too_long = store.request_cleanup_page(kMaxPageNumber + 1, long_query);
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error().display(), "invalid local state: Cleanup search is too long.");
  auto too_large = store.request_cleanup_page(kMaxPageNumber + 1, "x");
  ASSERT_FALSE(too_large.ok());
  EXPECT_EQ(too_large.error().display(), "invalid local state: Cleanup page is too large.");

  // A catalog change drops the ready preview and empties the page.
  store.source_removed(chat_ref(SourceKind::codex, "b"));
  s = store.snapshot();
  EXPECT_EQ(s->cleanup, CleanupUpdate::idle());
  EXPECT_TRUE(s->cleanup_chats.empty());
  EXPECT_EQ(s->cleanup_page.total, 0u);
}

TEST(StoreCleanupPreviewTest, RemovalKeepsThePreviewCountsAndEndsTheTargets) {
  ApplicationStore store = store_with({chat("a", "t", aged(1, 7)), chat("b", "t", aged(2, 5))});
  std::uint64_t n = store.cleanup_preview_requested();
  ASSERT_TRUE(store.cleanup_preview_started(n));
  CleanupPreview preview = store.indexed_cleanup_preview(CleanupScope::all);
  ASSERT_TRUE(store.cleanup_preview_if_current(n, CleanupUpdate::ready(preview.files, preview.bytes),
                                               CleanupScope::all, preview.chats));
  store.cleanup_removal_started();
  EXPECT_EQ(store.snapshot()->cleanup, CleanupUpdate::removing(2, 12));
  EXPECT_EQ(store.cleanup_targets(), (std::vector<ChatRef>{chat_ref(SourceKind::codex, "a"), chat_ref(SourceKind::codex, "b")}));
  store.cleanup(CleanupUpdate::completed(2, 12));
  EXPECT_EQ(store.snapshot()->activities.cleanup, Activity::idle);
  EXPECT_TRUE(store.cleanup_targets().empty());
}

}  // namespace
}  // namespace norvane::desktop
