/*
 * Tests ChatPreparer, which prepares one chat ahead and hands it out only to a take for the same
 * chat and owner, and tests how prepare_chat behaves under a stop. Each test writes codex chats
 * through the fixture and starts a preparation. It then checks what take returns and whether the
 * preparer still holds anything.
 */
#include "desktop-common/local_index/chat_preparer.h"

#include <gtest/gtest.h>

#include "desktop-common/local_index/tests/local_index_fixture.h"

namespace norvane::desktop {
namespace {

using testing::codex_chat;
using testing::LocalIndexFixture;

class ChatPreparerTest : public LocalIndexFixture {
 protected:
  // Drives the preparer's asynchronous take to completion with the fixture's run. An empty
  // optional means nothing matching was held.
  std::optional<PreparedChat> take(ChatPreparer& preparer, const LocalTrace& trace, const common_api::Uuid& owner) {
    return run(preparer.take(trace, owner));
  }
  // The default Uuid, used as the guest owner throughout.
  const common_api::Uuid guest_{};
};

TEST_F(ChatPreparerTest, HandsOutTheChatItPreparedForThatChatAndOwner) {
  const LocalTrace chat = write_chat("prepared-1", codex_chat("prepared-1", 3));
  ChatPreparer preparer;
  preparer.start(chat, guest_, std::nullopt);
  // start holds the preparation at once, before any take.
  EXPECT_TRUE(preparer.holds());
  auto prepared = take(preparer, chat, guest_);
  // A take empties the preparer, so a second take for the same chat finds nothing.
  EXPECT_FALSE(preparer.holds());
  ASSERT_TRUE(prepared);
  EXPECT_TRUE(prepared->is_for(chat, guest_));
  ASSERT_TRUE(prepared->read) << prepared->read.error().chain();
  EXPECT_FALSE(prepared->read->changing());
  ASSERT_TRUE(prepared->documents);
  ASSERT_TRUE(*prepared->documents);
  // One document per message: three messages give three.
  EXPECT_EQ((*prepared->documents)->size(), 3u);

  // Content the catalog already holds needs no documents.
  preparer.start(chat, guest_, prepared->read->hash);
  auto known = take(preparer, chat, guest_);
  ASSERT_TRUE(known);
  // The matching hash leaves documents as nullopt rather than a failed plan, while the read itself
  // is still handed out.
  EXPECT_FALSE(known->documents);
}

TEST_F(ChatPreparerTest, AnythingElseDropsWhatItHolds) {
  const LocalTrace first = write_chat("prepared-2", codex_chat("prepared-2", 2));
  const LocalTrace second = write_chat("prepared-3", codex_chat("prepared-3", 2));
  const common_api::Uuid other = account_owner(BackupAccount{"https://api.example.com", "user_ana"});
  ChatPreparer preparer;
  preparer.start(first, guest_, std::nullopt);
  // A take for a different chat returns nothing and also discards the held one, as the next two
  // checks show.
  EXPECT_FALSE(take(preparer, second, guest_));  // another chat
  EXPECT_FALSE(preparer.holds());
  EXPECT_FALSE(take(preparer, first, guest_));   // dropped by the asking
  preparer.start(first, guest_, std::nullopt);
  // The same chat under a different owner is refused just the same.
  EXPECT_FALSE(take(preparer, first, other));    // another owner
  preparer.start(first, guest_, std::nullopt);
  preparer.drop();
  EXPECT_FALSE(preparer.holds());
  EXPECT_FALSE(take(preparer, first, guest_));
  // A chat started while another is held replaces it.
  preparer.start(first, guest_, std::nullopt);
  preparer.start(second, guest_, std::nullopt);
  EXPECT_TRUE(take(preparer, second, guest_));
}

// What a held chat costs is its plan: the JSON of every document and the ids, counted as held.
TEST_F(ChatPreparerTest, HoldsNoChatWhosePlanIsOverTheLimit) {
  const LocalTrace chat = write_chat("prepared-6", codex_chat("prepared-6", 40));
  ChatPreparer sizing;
  sizing.start(chat, guest_, std::nullopt);
  auto prepared = take(sizing, chat, guest_);
  ASSERT_TRUE(prepared && prepared->documents && *prepared->documents);
  const search::PlannedRevision& plan = **prepared->documents;
  // The held cost covers at least plan.lines.size() plus forty ids the size of the first one.
  EXPECT_GE(plan.held_bytes(), plan.lines.size() + 40 * plan.message_ids.front().size());

  // The second constructor argument caps held bytes. A plan exactly at the cap is still held and
  // one byte lower it is not, so the limit is inclusive.
  ChatPreparer at_limit({}, plan.held_bytes());
  at_limit.start(chat, guest_, std::nullopt);
  EXPECT_TRUE(take(at_limit, chat, guest_));
  ChatPreparer below({}, plan.held_bytes() - 1);
  below.start(chat, guest_, std::nullopt);
  EXPECT_FALSE(take(below, chat, guest_));
}

TEST_F(ChatPreparerTest, TheOwnersStopAbandonsThePreparation) {
  const LocalTrace chat = write_chat("prepared-5", codex_chat("prepared-5", 2));
  std::stop_source stop;
  // The preparer is given the owner's stop token. Requesting the stop before start means no
  // preparation is handed out.
  ChatPreparer preparer(stop.get_token());
  stop.request_stop();
  preparer.start(chat, guest_, std::nullopt);
  EXPECT_FALSE(take(preparer, chat, guest_));
}

TEST_F(ChatPreparerTest, AStoppedReadGivesNoRevision) {
  const LocalTrace chat = write_chat("prepared-4", codex_chat("prepared-4", 200));
  // The file must span more than one 8 KiB read.
  ASSERT_GT(chat.size, 8192u);
  std::stop_source stop;
  stop.request_stop();
  // With the stop already requested, the first chunk callback ends the read, so neither a revision
  // nor documents come back.
  PreparedChat prepared = prepare_chat(chat, guest_, std::nullopt, stop.get_token());
  ASSERT_FALSE(prepared.read);
  EXPECT_EQ(prepared.read.error().message(), "chat read stopped");
  EXPECT_FALSE(prepared.documents);
}

}  // namespace
}  // namespace norvane::desktop
