#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "common-api/user_id.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/local_index/prepared_chat.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "desktop-common/state/directory_lock.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::claude_code_chat;
using testing::codex_chat;
using testing::LocalIndexFixture;

class IndexJobsTest : public LocalIndexFixture {
 protected:
  const StoredTrace* receipt(const LocalIndex& index, const LocalTrace& trace) {
    catalog_ = index.load_catalog().value();
    return catalog_.stored(trace.source, trace.chat_id);
  }
  DesktopState catalog_;
};

TEST_F(IndexJobsTest, NewChatsAreIndexedAndReceiptedInListOrder) {
  const LocalTrace codex = write_chat("codex-1", codex_chat("codex-1", 4));
  const LocalTrace broken = write_chat("broken", "{\"not\":\"a codex record\"}\n");
  const LocalTrace claude = write_chat("claude-1", claude_code_chat("claude-1", 3), common_api::SourceKind::claude_code);
  auto outcomes = run(index().index_traces_detailed({codex, broken, claude}, 2, 3));
  ASSERT_TRUE(outcomes) << outcomes.error().chain();
  ASSERT_EQ(outcomes->size(), 3u);
  ASSERT_TRUE((*outcomes)[0]) << (*outcomes)[0].error().chain();
  EXPECT_EQ((*outcomes)[0]->checked, 1u);
  EXPECT_EQ((*outcomes)[0]->new_messages, 4u);
  EXPECT_FALSE((*outcomes)[0]->unchanged);
  EXPECT_FALSE((*outcomes)[1]);  // only this chat fails
  ASSERT_TRUE((*outcomes)[2]);
  EXPECT_EQ((*outcomes)[2]->new_messages, 3u);

  const StoredTrace* stored = receipt(index(), codex);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->indexed_messages, 4u);
  EXPECT_EQ(stored->indexed_observation, FileObservation::from_trace(codex).value());
  EXPECT_EQ(receipt(index(), broken), nullptr);

  // The summed form: one chat gives its observation, two give none; a chat error is the error.
  auto one = run(index().index_traces({codex}));
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, (LocalIndexReport{.observation = FileObservation::from_trace(codex).value(),
                                    .checked = 1, .existing_messages = 4, .unchanged = false}));
  auto two = run(index().index_traces({codex, claude}));
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (LocalIndexReport{.checked = 2, .existing_messages = 7}));
  EXPECT_FALSE(run(index().index_traces({codex, broken})));
}

// Chats that hold the same record lines under other chat ids (copies of a chat with a new
// session line) give the same message ids. Indexed side by side in one call, with a chat between
// them and chats read ahead or not, the index holds each message once, and a search for a word
// of a shared message finds it.
TEST_F(IndexJobsTest, ChatsSharingRecordsAreIndexedOnceEachMessage) {
  std::vector<LocalTrace> chats;
  for (int i = 0; i < 4; ++i) {
    const std::string id = "shared-" + std::to_string(i);
    chats.push_back(write_chat(id, codex_chat(id, 6, "quince")));
  }
  chats.insert(chats.begin() + 1, write_chat("own", codex_chat("own", 3, "medlar")));
  std::vector<PreparedChat> ahead;
  for (std::size_t i : {0u, 2u}) {
    ahead.push_back(prepare_chat(chats[i], index().owner(), std::nullopt));
  }
  auto outcomes = run(index().index_traces_detailed(chats, 2, static_cast<std::uint32_t>(chats.size()), std::move(ahead)));
  ASSERT_TRUE(outcomes) << outcomes.error().chain();
  std::uint64_t sent = 0;
  for (std::size_t i = 0; i < outcomes->size(); ++i) {
    const auto& outcome = (*outcomes)[i];
    ASSERT_TRUE(outcome) << outcome.error().chain();
    EXPECT_EQ(outcome->new_messages + outcome->existing_messages, i == 1 ? 3u : 6u) << i;
    sent += outcome->new_messages;
  }
  EXPECT_EQ(sent, 9u);

  auto held = run(index().quickwit().search_if_index_exists(search::user_index_id(index().user_id()), "kind:message",
                                                             100, 0));
  ASSERT_TRUE(held && *held) << (held ? "no index" : held.error().chain());
  std::multiset<std::string> ids;
  for (const auto& hit : (*held)->hits) ids.insert(hit.message_id);
  EXPECT_EQ(ids.size(), 9u);
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 9u);

  auto found = run(index().search_request({"quince", 20, {}, {}}));
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_EQ(found->messages.size(), 6u);
}

// A chat read ahead stands in for reading its file, but only for the chat and owner it was made
// for; what went wrong while reading it ahead is reported as if it had been read in the call: as
// that chat's failure, which leaves the other chats of the call to be indexed.
TEST_F(IndexJobsTest, ChatsReadAheadStandInForReadingTheFile) {
  const common_api::Uuid guest{};
  const common_api::Uuid other = account_owner(BackupAccount{"https://api.example.com", "user_ana"});
  struct Case {
    const char* name;
    std::string content;
    common_api::Uuid prepared_for;
    bool indexed_hash = false;  // prepared as if the catalog held this content already
    bool remove_before_preparing = false;
    // Expected: the chat's error (naming its file when the read failed), else its messages.
    bool read_fails = false;
    bool chat_fails = false;
    std::uint64_t messages = 0;
  };
  const Case cases[] = {
      {"used in place of the file", codex_chat("ahead-0", 3, "pear"), guest, false, false, false, false, 3},
      {"documents prepared after all", codex_chat("ahead-1", 2, "plum"), guest, true, false, false, false, 2},
      {"another owner's is not used", codex_chat("ahead-2", 2, "fig"), other, false, false, true, true},
      {"its read error is the chat's", codex_chat("ahead-3", 2, "lime"), guest, false, true, true, true},
      {"its parse error is the chat's", "{\"not\":\"a codex record\"}\n", guest, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = std::string("ahead-") + std::to_string(&c - cases);
    const LocalTrace trace = write_chat(id, c.content);
    std::optional<std::string> indexed_hash;
    if (c.indexed_hash) indexed_hash = read_chat_revision(trace).value().hash;
    if (c.remove_before_preparing) fs::remove(trace.path);
    PreparedChat prepared = prepare_chat(trace, c.prepared_for, indexed_hash);
    // Whatever the call reads from now on, it reads nothing of this file.
    fs::remove(trace.path);
    std::vector<PreparedChat> ahead;
    ahead.push_back(std::move(prepared));
    auto outcomes = run(index().index_traces_detailed({trace}, 2, 1, std::move(ahead)));
    ASSERT_TRUE(outcomes) << outcomes.error().chain();
    ASSERT_EQ(outcomes->size(), 1u);
    if (c.chat_fails) {
      ASSERT_FALSE(outcomes->front());
      if (c.read_fails) {
        EXPECT_NE(outcomes->front().error().chain().find(trace.path), std::string::npos)
            << outcomes->front().error().chain();
      }
      EXPECT_EQ(receipt(index(), trace), nullptr);
      continue;
    }
    ASSERT_TRUE(outcomes->front()) << outcomes->front().error().chain();
    EXPECT_EQ(outcomes->front()->new_messages, c.messages);
    const StoredTrace* stored = receipt(index(), trace);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->indexed_messages, c.messages);
  }
}

TEST_F(IndexJobsTest, ReceiptsSpareReadingAndWriting) {
  const LocalTrace chat = write_chat("chat", codex_chat("chat", 2, "apple"));
  ASSERT_TRUE(run(index().index_traces({chat})));

  // Same size and time: answered from the receipt, even though the bytes differ now.
  std::ofstream(chat.path, std::ios::binary | std::ios::trunc) << codex_chat("chat", 2, "pearz");
  set_mtime(chat.path, chat.modified.seconds);
  {
    struct stat info {};
    ::stat(chat.path.c_str(), &info);
    timespec times[2] = {info.st_atim, {chat.modified.seconds, chat.modified.nanos}};
    ::utimensat(AT_FDCWD, chat.path.c_str(), times, 0);
  }
  auto same = run(index().index_traces_detailed({chat}, 2, 1));
  ASSERT_TRUE(same);
  EXPECT_EQ((*same)[0].value(), (LocalIndexReport{.observation = FileObservation::from_trace(chat).value(),
                                                   .checked = 1, .existing_messages = 2, .unchanged = true}));

  // Back to the indexed bytes with a new time: read once, receipt refreshed, nothing written.
  std::ofstream(chat.path, std::ios::binary | std::ios::trunc) << codex_chat("chat", 2, "apple");
  set_mtime(chat.path, 1'800'000'000);
  const LocalTrace touched = describe("chat", chat.path);
  auto refreshed = run(index().index_traces_detailed({touched}, 2, 1));
  ASSERT_TRUE(refreshed);
  EXPECT_EQ((*refreshed)[0].value(), (LocalIndexReport{.observation = FileObservation::from_trace(touched).value(),
                                                        .checked = 1, .existing_messages = 2, .unchanged = true}));
  EXPECT_EQ(receipt(index(), touched)->indexed_observation, FileObservation::from_trace(touched).value());

  // New content: a job whose documents already present are not written again.
  std::ofstream(chat.path, std::ios::app) << testing::codex_message(2, "apple");
  const LocalTrace grown = describe("chat", chat.path);
  auto grew = run(index().index_traces_detailed({grown}, 2, 1));
  ASSERT_TRUE(grew);
  EXPECT_EQ((*grew)[0]->new_messages, 1u);
  EXPECT_EQ((*grew)[0]->existing_messages, 2u);
}

// The catalog is derived data: an emptied or cut one is kept aside, and the chats are indexed
// again, the engine already holding every message once.
TEST_F(IndexJobsTest, AnUnreadableCatalogIsKeptAsideAndMadeAgain) {
  const LocalTrace codex = write_chat("codex-1", codex_chat("codex-1", 4));
  const LocalTrace claude = write_chat("claude-1", claude_code_chat("claude-1", 3), common_api::SourceKind::claude_code);
  ASSERT_TRUE(run(index().index_traces({codex, claude})));
  const fs::path catalog = index().originals_path();
  for (const std::string& damage : {std::string(), std::string("{\"version\":2,\"traces\":{\"codex/co")}) {
    std::ofstream(catalog, std::ios::binary | std::ios::trunc) << damage;
    auto again = run(index().index_traces({codex, claude}));
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(*again, (LocalIndexReport{.checked = 2, .existing_messages = 7}));
    ASSERT_NE(receipt(index(), codex), nullptr);
    EXPECT_EQ(receipt(index(), codex)->indexed_messages, 4u);
  }
  std::vector<std::string> kept;
  for (const auto& entry : fs::directory_iterator(catalog.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("originals.json.damaged-")) kept.push_back(name);
  }
  EXPECT_EQ(kept.size(), 2u);
}

TEST_F(IndexJobsTest, CallErrors) {
  auto zero = run(index().index_traces_detailed({}, 2, 0));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "chat concurrency must be positive");

  fs::create_directories(directory());
  auto held = DirectoryLock::acquire(directory() / "index.lock");
  ASSERT_TRUE(held);
  auto busy = run(index().index_traces({}));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), kIndexBusy);
  EXPECT_TRUE(index_busy(busy.error()));
}

// Reconciling and prioritizing (the indexer's catalog writers) race indexing calls (the scan's)
// on one owner: no receipt may be lost and the catalog always loads.
TEST_F(IndexJobsTest, ConcurrentCatalogWritersLoseNoReceipt) {
  std::vector<LocalTrace> chats;
  for (int i = 0; i < 24; ++i) {
    const std::string id = "chat-" + std::to_string(i);
    chats.push_back(write_chat(id, codex_chat(id, 1)));
  }
  std::atomic<bool> done = false;
  std::atomic<int> failures = 0;
  std::thread other([&] {
    const LocalIndex copy = index();
    async::testing::Loop loop;
    while (!done) {
      if (!copy.reconcile_discovery(chats)) ++failures;
      auto receipts = loop.block_on(copy.indexed_receipts(chats));
      if (!receipts) ++failures;
      if (!DesktopState::load(copy.originals_path())) ++failures;
    }
  });
  for (const LocalTrace& chat : chats) {
    auto indexed = run(index().index_traces({chat}));
    ASSERT_TRUE(indexed) << indexed.error().chain();
    ASSERT_TRUE(DesktopState::load(index().originals_path()));
  }
  done = true;
  other.join();
  EXPECT_EQ(failures, 0);
  ASSERT_TRUE(index().flush_catalog());  // as at the end of a pass
  auto catalog = DesktopState::load(index().originals_path()).value();
  for (const LocalTrace& chat : chats) {
    const StoredTrace* stored = catalog.stored(chat.source, chat.chat_id);
    ASSERT_NE(stored, nullptr) << chat.chat_id.str();
    EXPECT_EQ(stored->indexed_messages, 1u) << chat.chat_id.str();
  }
}

// Saves within a second of the last are put off until the end of the pass. A writer that
// replaced the file meanwhile keeps its records, and the put-off receipts are kept too.
TEST_F(IndexJobsTest, CatalogSavesAreCoalescedWithoutLosingAnotherWritersRecords) {
  const LocalTrace first = write_chat("first", codex_chat("first", 1));
  const LocalTrace second = write_chat("second", codex_chat("second", 2));
  const LocalTrace outside = write_chat("outside", codex_chat("outside", 1));
  const auto on_disk = [&](const LocalTrace& chat) {
    auto catalog = DesktopState::load(index().originals_path());
    EXPECT_TRUE(catalog);
    const StoredTrace* stored = catalog ? catalog->stored(chat.source, chat.chat_id) : nullptr;
    return stored && stored->indexed_messages ? *stored->indexed_messages : 0;
  };
  ASSERT_TRUE(run(index().index_traces({first})));
  ASSERT_TRUE(run(index().index_traces({second})));
  ASSERT_NE(receipt(index(), second), nullptr);  // this process sees it, saved or not

  // Another process adds a record and replaces the file.
  auto theirs = DesktopState::load(index().originals_path()).value();
  ASSERT_TRUE(theirs.merge({outside}));
  ASSERT_TRUE(theirs.save(index().originals_path()));

  ASSERT_TRUE(index().flush_catalog());
  auto catalog = DesktopState::load(index().originals_path()).value();
  EXPECT_NE(catalog.stored(outside.source, outside.chat_id), nullptr);
  EXPECT_EQ(on_disk(first), 1u);
  EXPECT_EQ(on_disk(second), 2u);
  const std::uint64_t parses = index().catalog_parses();
  ASSERT_NE(receipt(index(), second), nullptr);
  EXPECT_EQ(index().catalog_parses(), parses);  // its own save is not read back
}

TEST_F(IndexJobsTest, GuestHistoryIsImportedIntoTheAccount) {
  const LocalTrace kept = write_chat("kept", codex_chat("kept", 2));
  const LocalTrace deleted = write_chat("deleted", codex_chat("deleted", 2));
  LocalTrace broken = write_chat("broken", codex_chat("broken", 2));
  ASSERT_TRUE(run(index().index_traces({kept, deleted, broken})));
  fs::remove(deleted.path);
  // Since indexed, a newer agent wrote a record the model does not know.
  broken = write_chat("broken", codex_chat("broken", 2) + R"({"timestamp":"2026-03-01T09:00:09.000Z","type":"newer_kind"})" "\n");

  const LocalIndex account = index().with_owner(common_api::user_id_from_subject("user_1"));
  auto zero = run(index().import_guest_sources());
  ASSERT_TRUE(zero);
  EXPECT_EQ(*zero, LocalIndexReport{});

  // Neither the deleted chat nor the unreadable one can be imported; they are skipped instead of
  // keeping the account from searching, and the account's own indexing reports the unreadable one.
  auto imported = run(account.import_guest_sources());
  ASSERT_TRUE(imported) << imported.error().chain();
  EXPECT_EQ(imported->checked, 1u);
  EXPECT_EQ(imported->new_messages, 2u);
  EXPECT_TRUE(account.require_ready());
  ASSERT_NE(receipt(account, kept), nullptr);
  EXPECT_EQ(receipt(account, kept)->indexed_messages, 2u);
  EXPECT_EQ(receipt(account, deleted), nullptr);
  EXPECT_EQ(receipt(account, broken), nullptr);
  auto own = run(account.index_traces({broken}));
  EXPECT_FALSE(own);
  EXPECT_NE(receipt(index(), deleted), nullptr);  // the guest catalog is left as it was
}

}  // namespace
}  // namespace norvane::desktop
