// The panel's history search over the stand-in engine and the stand-in online service.

#include "desktop-common/history/panel_history_search.h"

#include <gtest/gtest.h>

#include "desktop-common/history/tests/history_fixture.h"
#include "desktop-common/mcp/local_mcp/local_mcp.h"

namespace norvane::desktop {
namespace {

using common_api::ChatId;
using common_api::ChatRef;
using common_api::SearchMessage;
using common_api::SourceKind;
using testing::run;

std::vector<ChatRef> chat_refs(std::size_t count, const std::string& last = "") {
  std::vector<ChatRef> chats;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = i + 1 == count && !last.empty() ? last : "chat-" + std::to_string(i);
    chats.push_back(ChatRef{SourceKind::codex, ChatId::from_str(id).value()});
  }
  return chats;
}

SearchMessage message(const std::string& hex_digit, const std::string& time, const std::string& text = "t") {
  SearchMessage m;
  m.message_id = common_api::MessageId::from_str("msg_" + std::string(64, hex_digit[0])).value();
  m.chat_id = ChatId::from_str("c").value();
  m.timestamp = common::Timestamp::parse(time).value();
  m.text = text;
  return m;
}

TEST(PanelHistorySearchRequests, SelectionsAreSlicedWithTheProjectOnlyFirst) {
  const std::string project = "path:/work/app";
  auto all = requests("q", 20, AllChatsScope{});
  ASSERT_EQ(all.size(), 1u);
  EXPECT_TRUE(all[0].chats.empty());
  EXPECT_FALSE(all[0].project_id);
  EXPECT_EQ(all[0].limit, 20);

  EXPECT_TRUE(requests("q", 20, ListedChatsScope{{}, std::nullopt, ChatFilter::all}).empty());
  auto project_only = requests("q", 20, ListedChatsScope{{}, project, ChatFilter::all});
  ASSERT_EQ(project_only.size(), 1u);
  EXPECT_EQ(project_only[0].project_id->str(), project);

  auto sliced = requests(" q ", 7, ListedChatsScope{chat_refs(1'201), project, ChatFilter::all});
  ASSERT_EQ(sliced.size(), 3u);
  EXPECT_EQ(sliced[0].chats.size(), 500u);
  EXPECT_EQ(sliced[1].chats.size(), 500u);
  EXPECT_EQ(sliced[2].chats.size(), 201u);
  EXPECT_EQ(sliced[1].chats.front().chat_id.str(), "chat-500");
  EXPECT_TRUE(sliced[0].project_id);
  EXPECT_FALSE(sliced[1].project_id);
  EXPECT_FALSE(sliced[2].project_id);
  EXPECT_EQ(sliced[2].query, " q ");  // as typed
}

TEST(PanelHistorySearchMerge, CopiesMergeNewestFirst) {
  SearchMessage local = message("a", "2026-03-01T09:00:00.000Z");
  SearchMessage online = local;
  online.agent_nickname = "Ada";
  online.timestamp = common::Timestamp::parse("2026-03-01T10:00:00+01:00").value();  // the same instant
  auto merged = merge_messages({local, message("c", "2026-03-01T09:00:00.000Z"), message("b", "2026-03-02T00:00:00Z"),
                                online},
                               20);
  ASSERT_TRUE(merged) << merged.error();
  ASSERT_EQ(merged->size(), 3u);
  EXPECT_EQ((*merged)[0].message_id.str()[4], 'b');
  EXPECT_EQ((*merged)[1].message_id.str()[4], 'a');  // equal times: ascending ids
  EXPECT_EQ((*merged)[1].agent_nickname, "Ada");
  EXPECT_EQ((*merged)[2].message_id.str()[4], 'c');

  SearchMessage other = local;
  other.text = "different";
  auto conflict = merge_messages({local, other}, 20);
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error(), "Search returned conflicting copies of message msg_" + std::string(64, 'a'));

  // The same record in a copy of the chat: one message, the first found, its lineage its own.
  SearchMessage copied = local;
  copied.chat_id = common_api::ChatId::from_str("copy").value();
  copied.agent_path = "sub";
  auto shared = merge_messages({local, copied}, 20);
  ASSERT_TRUE(shared) << shared.error();
  ASSERT_EQ(shared->size(), 1u);
  EXPECT_EQ((*shared)[0].chat_id, local.chat_id);
  EXPECT_FALSE((*shared)[0].agent_path);
  SearchMessage copied_other_text = copied;
  copied_other_text.text = "different";
  EXPECT_FALSE(merge_messages({local, copied_other_text}, 20));
  SearchMessage lineage_differs = local;
  lineage_differs.agent_path = "sub";
  lineage_differs.agent_nickname = "Ada";
  SearchMessage lineage_differs_too = local;
  lineage_differs_too.agent_path = "other";
  EXPECT_FALSE(merge_messages({lineage_differs, lineage_differs_too}, 20));

  std::vector<SearchMessage> many;
  for (int i = 0; i < 30; ++i) {
    SearchMessage m = message("a", "2026-03-01T09:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z");
    m.message_id = common_api::MessageId::from_str("msg_" + std::string(62, 'a') + (i < 10 ? "0" : "") + std::to_string(i)).value();
    many.push_back(m);
  }
  auto newest = merge_messages(many, 20);
  ASSERT_TRUE(newest);
  ASSERT_EQ(newest->size(), 20u);
  EXPECT_TRUE(newest->front().message_id.str().ends_with("29"));
  EXPECT_TRUE(newest->back().message_id.str().ends_with("10"));
}

TEST(PanelHistorySearchNotices, OnlineFailuresBesideLocalResults) {
  const Error cause("boom");
  struct Case {
    DesktopError error;
    std::optional<RemoteSearchNotice> notice;
  };
  const Case cases[] = {
      {DesktopError::not_logged_in(), RemoteSearchNotice::signed_out},
      {DesktopError::credential_store("reading the WorkOS session", Error("ServiceUnknown")),
       RemoteSearchNotice::signed_out},
      {DesktopError::keychain_access_blocked(), std::nullopt},
      {DesktopError::request("search", cause, RequestFailure::connect), RemoteSearchNotice::connection_failed},
      {DesktopError::request("search", cause, RequestFailure::timeout), RemoteSearchNotice::connection_failed},
      {DesktopError::request("search", cause, RequestFailure::tls), std::nullopt},
      {DesktopError::response("search", 503, ""), RemoteSearchNotice::connection_failed},
      {DesktopError::response("search", 404, ""), std::nullopt},
      {DesktopError::authentication_rejected(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(remote_notice_for(c.error), c.notice) << c.error.debug();
}

class PanelHistorySearchTest : public testing::HistoryFixture {
 protected:
  std::shared_ptr<HistorySearch> search_with_index(std::chrono::steady_clock::duration deadline = kOnlineSearchDeadline) {
    return make_history_search(client_, state_path(), index(), deadline);
  }
  Result<HistorySearchOutcome, std::string> search(HistorySearch& history, std::string text, HistorySearchScope scope,
                                                   std::size_t limit = 20) {
    return run(runtime_, history.search(std::move(text), std::move(scope), limit));
  }
};

TEST_F(PanelHistorySearchTest, BadInputFailsBeforeAnyCall) {
  auto history = search_with_index();
  struct Case {
    std::string text;
    std::size_t limit;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{{"   ", 20, "query must not be empty"},
                                         {"apple", 0, "limit must be between 1 and 20"},
                                         {"apple", 21, "limit must be between 1 and 20"}}) {
    auto found = search(*history, c.text, AllChatsScope{}, c.limit);
    ASSERT_FALSE(found) << c.text;
    EXPECT_EQ(found.error(), c.error);
  }
  EXPECT_EQ(requests_to("/messages/search"), 0u);
}

TEST_F(PanelHistorySearchTest, SignedOutKeepsLocalHitsWithANotice) {
  add_chat(index(), "chat-1", testing::codex_chat("chat-1", 3, "apple"));
  auto history = search_with_index();

  auto all = search(*history, "apple", AllChatsScope{});
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->messages.size(), 3u);
  EXPECT_EQ(all->total, 3u);
  EXPECT_EQ(all->remote_notice, RemoteSearchNotice::signed_out);

  // A page shorter than the hits still counts them all.
  auto first = search(*history, "apple", AllChatsScope{}, 2);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->messages.size(), 2u);
  EXPECT_EQ(first->total, 3u);

  auto local = search(*history, "apple", AllChatsScope{ChatFilter::local});
  ASSERT_TRUE(local) << local.error();
  EXPECT_EQ(local->messages.size(), 3u);
  EXPECT_FALSE(local->remote_notice);

  auto uploaded = search(*history, "apple", AllChatsScope{ChatFilter::uploaded});
  ASSERT_TRUE(uploaded) << uploaded.error();
  EXPECT_TRUE(uploaded->messages.empty());
  EXPECT_FALSE(uploaded->local_notice);
  EXPECT_EQ(uploaded->remote_notice, RemoteSearchNotice::signed_out);

  auto online_only = make_history_search(client_, state_path(), std::nullopt);
  auto refused = search(*online_only, "apple", AllChatsScope{});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), local_mcp::kNotSignedIn);
  EXPECT_EQ(requests_to("/messages/search"), 0u);
}

TEST_F(PanelHistorySearchTest, AFailingRequestAmongThreeKeepsTheOtherHits) {
  sign_in();
  add_chat(account_index(), "chat-last", testing::codex_chat("chat-last", 2, "apple"));
  control("/control/faults", R"({"endpoint":"messages_search"})");
  control("/control/faults", R"({"endpoint":"messages_search","status":502,"body":"bad gateway"})");
  auto history = search_with_index();
  auto found = search(*history, "apple", ListedChatsScope{chat_refs(1'201, "chat-last"), std::nullopt, ChatFilter::all});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->messages.size(), 2u);  // from the third slice's local search
  EXPECT_EQ(found->remote_notice, RemoteSearchNotice::connection_failed);
  EXPECT_EQ(requests_to("/messages/search"), 3u);

  control("/control/faults", R"({"endpoint":"messages_search","status":404,"body":"gone"})");
  auto failed = search(*history, "apple", AllChatsScope{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "project search failed with 404 Not Found: gone");
}

TEST_F(PanelHistorySearchTest, TheDeadlineIsSharedByAllOnlineRequests) {
  sign_in();
  add_chat(account_index(), "chat-last", testing::codex_chat("chat-last", 2, "apple"));
  control("/control/faults", R"({"endpoint":"messages_search","status":503,"body":"busy"})");
  control("/control/faults", R"({"endpoint":"messages_search","delay_ms":1500})");
  auto history = search_with_index(std::chrono::milliseconds(300));
  auto found = search(*history, "apple", ListedChatsScope{chat_refs(1'201, "chat-last"), std::nullopt, ChatFilter::all});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->messages.size(), 2u);
  EXPECT_EQ(found->remote_notice, RemoteSearchNotice::timed_out);  // the last failure wins

  control("/control/faults", R"({"endpoint":"messages_search","delay_ms":1500})");
  auto online_only = make_history_search(client_, state_path(), std::nullopt, std::chrono::milliseconds(100));
  auto timed_out = search(*online_only, "apple", AllChatsScope{});
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(), "Remote search timed out.");
}

}  // namespace
}  // namespace norvane::desktop
