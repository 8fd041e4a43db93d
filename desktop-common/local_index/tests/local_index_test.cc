/*
 * Tests LocalIndex itself: which directories and leftover entries its factory refuses or removes,
 * how revision keys parse, when an account index counts as ready against guest indexing, how
 * originals are found through a state file, how the owner follows the stored or looked-up account
 * and the account generation, and how the coverage notice moves through an indexing pass. Each
 * test gets a fresh fixture, so the guest index and its directory start empty.
 */
#include "desktop-common/local_index/local_index.h"

#include <gtest/gtest.h>

#include <fstream>

#include "common-api/user_id.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using testing::LocalIndexFixture;

// A content hash of 64 hex characters, for building revision keys.
const std::string kHash(64, 'a');

class LocalIndexTest : public LocalIndexFixture {};

TEST_F(LocalIndexTest, RelativeDirectoryIsRefused) {
  // The factory refuses a relative directory with this exact message.
  auto index = LocalIndex::new_with_index_heap(engine_.url(), "relative/state.search", common_api::Uuid{}, 1);
  ASSERT_FALSE(index);
  EXPECT_EQ(index.error().message(), "local index directory must be absolute");
}

TEST_F(LocalIndexTest, ConstructionRemovesOnlyLegacyFiles) {
  const fs::path dir = temp_.path() / "legacy.search";
  const std::string owner = "6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11";
  const std::string other = "7b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11";
  // Only revision-1.tmp, a numbered temporary file, is expected to go; revision-2.tmp is a
  // directory and revision.tmp has no number, so both are expected to stay.
  fs::create_directories(dir / "revision-1.tmp.d");
  std::ofstream(dir / "revision-1.tmp") << "x";
  fs::create_directories(dir / "revision-2.tmp");
  std::ofstream(dir / "revision.tmp") << "x";
  // An owner's sources tree is expected to be removed while its originals.json stays.
  fs::create_directories(dir / owner / "sources" / "codex");
  std::ofstream(dir / owner / "originals.json") << "{}";
  const fs::path outside = temp_.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "keep") << "x";
  // Under another owner, sources is a symlink to a directory outside dir, which checks that the
  // link itself is unlinked and its target left alone.
  fs::create_directories(dir / other);
  fs::create_directory_symlink(outside, dir / other / "sources");

  ASSERT_TRUE(LocalIndex::new_with_index_heap(engine_.url(), dir, common_api::Uuid{}, 1));
  EXPECT_FALSE(fs::exists(dir / "revision-1.tmp"));
  EXPECT_TRUE(fs::is_directory(dir / "revision-2.tmp"));
  EXPECT_TRUE(fs::exists(dir / "revision.tmp"));
  EXPECT_FALSE(fs::exists(dir / owner / "sources"));
  EXPECT_TRUE(fs::exists(dir / owner / "originals.json"));
  // symlink_status looks at the link itself, so this passes only when the link is gone, not merely
  // its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / other / "sources")));
  EXPECT_TRUE(fs::exists(outside / "keep"));  // the link was removed, never followed

  // A regular file named sources is not removed; it makes the next construction fail.
  std::ofstream(dir / owner / "sources") << "file";
  auto refused = LocalIndex::new_with_index_heap(engine_.url(), dir, common_api::Uuid{}, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "legacy revision cache is not a directory");
}

TEST_F(LocalIndexTest, RevisionLocators) {
  const std::string own = common_api::Uuid{}.to_string();
  // A key is the owner's Uuid, "sources", the source kind, "chats", the chat id and the content
  // hash with ".jsonl"; this one parses back into those three parts.
  const std::string key = own + "/sources/codex/chats/chat-1/" + kHash + ".jsonl";
  auto locator = index().revision(key);
  ASSERT_TRUE(locator) << locator.error().chain();
  EXPECT_EQ(locator->chat_id.str(), "chat-1");
  EXPECT_EQ(locator->source, common_api::SourceKind::codex);
  EXPECT_EQ(locator->content_hash.str(), kHash);

  struct Case {
    std::string key;
    std::string error;
  };
  const std::string invalid = "local index returned an invalid revision locator";
  // A foreign owner, an extra path segment or a "revisions" root all give the generic
  // invalid-locator error, while a wrong extension has its own message.
  for (const Case& c : std::vector<Case>{
           {"11111111-1111-1111-1111-111111111111/sources/codex/chats/chat-1/" + kHash + ".jsonl", invalid},
           {own + "/sources/codex/chats/chat-1/extra/" + kHash + ".jsonl", invalid},
           {own + "/revisions/codex/chats/chat-1/" + kHash + ".jsonl", invalid},
           {own + "/sources/codex/chats/chat-1/" + kHash + ".json", "local revision has an invalid extension"},
       }) {
    auto failed = index().revision(c.key);
    ASSERT_FALSE(failed) << c.key;
    EXPECT_EQ(failed.error().message(), c.error) << c.key;
  }
}

TEST_F(LocalIndexTest, ReadinessFollowsGuestIndexing) {
  const LocalIndex account = index().with_owner(common_api::user_id_from_subject("user_1"));
  // Before any guest indexing, both the guest index and an account index report ready.
  EXPECT_TRUE(index().require_ready());
  EXPECT_TRUE(account.require_ready());  // no guest history at all

  // This import runs before anything has been indexed, so it does not count for the guest history
  // created below.
  ASSERT_TRUE(run(account.ensure_guest_sources_imported()));
  ASSERT_TRUE(run(index().index_traces({})));  // the guest index is indexed, even with nothing
  // The guest owner's directory is created by hand so that guest history exists on disk.
  fs::create_directories(directory() / common_api::Uuid{}.to_string());
  // With guest history present and no import since, the account index refuses with kNotReady,
  // while the guest index stays ready.
  auto refused = account.require_ready();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kNotReady);
  EXPECT_TRUE(index().require_ready());

  // A second import, after guest indexing, makes the account ready.
  ASSERT_TRUE(run(account.ensure_guest_sources_imported()));
  EXPECT_TRUE(account.require_ready());
}

TEST_F(LocalIndexTest, CurrentOriginalLooksInBothCatalogs) {
  const LocalTrace chat = write_chat("chat-1", testing::codex_chat("chat-1", 2));
  DesktopState state;
  ASSERT_TRUE(state.merge({chat}));
  ASSERT_TRUE(state.save(temp_.path() / "state.json"));
  ApplicationStore store = ApplicationStore::create();
  // for_client_generation yields a pair: the handle bound to the state file, and an account
  // generation.
  auto handle = run(index().for_client_generation(AccountSource{store, "https://api.example.com", {}},
                                                  temp_.path() / "state.json"));
  ASSERT_TRUE(handle);
  const std::string key = common_api::Uuid{}.to_string() + "/sources/codex/chats/chat-1/" + kHash + ".jsonl";
  // The handle finds the chat's original through the state file, which lists chat-1 at its path.
  auto found = handle->first.current_original(key);
  ASSERT_TRUE(found) << found.error().debug();
  EXPECT_EQ(found->string(), chat.path);
  EXPECT_FALSE(index().current_original(key));  // without the state file, unknown

  fs::remove(chat.path);
  auto gone = handle->first.current_original(key);
  ASSERT_FALSE(gone);
  // After the file is deleted, the lookup fails as revision unavailable rather than with another
  // error.
  EXPECT_TRUE(gone.error().is_revision_unavailable());
}

TEST_F(LocalIndexTest, OwnerFollowsTheStoredAccountOfTheSameOrigin) {
  ApplicationStore store = ApplicationStore::create();
  const fs::path state_path = temp_.path() / "state.json";
  const auto owner = [&](std::string origin) {
    auto handle = run(index().for_client_generation(AccountSource{store, origin, {}}, state_path));
    EXPECT_TRUE(handle);
    EXPECT_EQ(handle->first.state_path(), state_path);
    return handle->first.owner();
  };
  // With no state file, or a stored account of another origin, the owner is the default Uuid; a
  // stored account of the same origin gives the user id derived from its subject.
  EXPECT_EQ(owner("https://api.example.com"), common_api::Uuid{});  // no state file
  DesktopState state;
  state.backup_account = BackupAccount{"https://api.example.com", "user_42"};
  ASSERT_TRUE(state.save(state_path));
  EXPECT_EQ(owner("https://api.example.com"), common_api::user_id_from_subject("user_42"));
  EXPECT_EQ(owner("https://other.example.com"), common_api::Uuid{});

  // A lookup passed in AccountSource that returns an account for the client's origin makes that
  // account the owner, even though the state file stores an account for another origin.
  auto signed_in = run(index().for_client_generation(
      AccountSource{store, "https://other.example.com",
                    [] { return Result<std::optional<BackupAccount>>(BackupAccount{"https://other.example.com", "user_7"}); }},
      state_path));
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(signed_in->first.owner(), common_api::user_id_from_subject("user_7"));
}

TEST_F(LocalIndexTest, AnAccountChangeDuringTheLookupGivesTheNewAccountsIndex) {
  ApplicationStore store = ApplicationStore::create();
  const std::uint64_t before = store.snapshot()->account_generation;
  int lookups = 0;
  // The first lookup still sees the old account while the sign-in of another one lands.
  auto known = [&]() -> Result<std::optional<BackupAccount>> {
    // The first call bumps the store's account generation in the middle of the lookup and still
    // returns the old account user_8.
    if (++lookups == 1) {
      store.account_changed("user_9@example.com");
      return BackupAccount{"https://api.example.com", "user_8"};
    }
    return BackupAccount{"https://api.example.com", "user_9"};
  };
  auto handle = run(index().for_client_generation(AccountSource{store, "https://api.example.com", known},
                                                  temp_.path() / "state.json"));
  ASSERT_TRUE(handle);
  // Two calls show that the changed generation was noticed and the lookup was repeated once, so
  // the owner comes from the second answer.
  EXPECT_EQ(lookups, 2);
  EXPECT_EQ(handle->first.owner(), common_api::user_id_from_subject("user_9"));
  // The reported generation is the one after the change, not the one read before the call.
  EXPECT_NE(handle->second, before);
  EXPECT_EQ(handle->second, store.snapshot()->account_generation);
}

TEST_F(LocalIndexTest, CoverageNotice) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  // Before any pass, the notice says nothing has been checked.
  EXPECT_EQ(index().freshness_notice(start), (IndexCoverageNotice{IndexCoverageKind::not_checked, 0}));
  index().mark_pass_running();
  EXPECT_EQ(index().freshness_notice(start), (IndexCoverageNotice{IndexCoverageKind::first_pass_running, 0}));
  // update_freshness takes errors first and deferrals second: (0, 5) gives a deferred notice of 5,
  // and (2, 3) gives an errors notice of 2, since errors take precedence.
  index().update_freshness(0, 5);
  EXPECT_EQ(index().freshness_notice(start), (IndexCoverageNotice{IndexCoverageKind::deferred, 5}));
  index().update_freshness(2, 3);
  EXPECT_EQ(index().freshness_notice(start), (IndexCoverageNotice{IndexCoverageKind::errors, 2}));
  EXPECT_EQ(index().freshness().deferred, 5u);  // counts only rise during a pass

  // A pass that ends with no errors, no deferrals and no account change records start as its
  // completion instant.
  index().finish_pass(0, 0, false, start);
  struct Case {
    std::chrono::seconds elapsed;
    std::optional<IndexCoverageNotice> notice;
  };
  // The notice stays empty up to exactly 900 seconds and turns stale after that, counting whole
  // minutes: 901s gives 15, 3600s gives 60, and 900s plus one nanosecond already gives 15.
  for (const Case& c : std::vector<Case>{{900s, std::nullopt},
                                         {901s, IndexCoverageNotice{IndexCoverageKind::stale, 15}},
                                         {3600s, IndexCoverageNotice{IndexCoverageKind::stale, 60}}}) {
    EXPECT_EQ(index().freshness_notice(start + c.elapsed), c.notice) << c.elapsed.count();
  }
  EXPECT_EQ(index().freshness_notice(start + 900s + 1ns), (IndexCoverageNotice{IndexCoverageKind::stale, 15}));

  // A pass during which the account changed keeps the earlier completion instant.
  index().finish_pass(0, 0, true, start + 2000s);
  EXPECT_EQ(index().freshness_notice(start + 3600s), (IndexCoverageNotice{IndexCoverageKind::stale, 60}));
  // The handle from with_owner does not see the guest's completed pass, and a pass that ends with
  // an account change records none, so it stays not checked.
  const LocalIndex other = index().with_owner(common_api::user_id_from_subject("user_1"));
  other.finish_pass(0, 0, true, start);
  EXPECT_EQ(other.freshness_notice(start), (IndexCoverageNotice{IndexCoverageKind::not_checked, 0}));
}

}  // namespace
}  // namespace norvane::desktop
