// The local message search and the exact chunk lookup against the stand-in engine, and against
// crafted engine answers.

#include <gtest/gtest.h>

#include <boost/uuid/nil_generator.hpp>

#include "common/json/writer.h"
#include "search/local_search.h"
#include "search/navigation/address.h"
#include "search/navigation/history_read.h"
#include "search/tests/fake_http_server.h"
#include "search/tests/navigation_fixture.h"

namespace norvane::search {
namespace {

using common::parser::SourceKind;
using common_api::ChatRef;
using common_api::SearchChatsRequest;
using testing::claude_user;
using testing::kNavigationUser;

// A UUID-shaped chat id; scoping the Codex source to it finds nothing, so a scope has to match the
// source as well as the id.
constexpr const char* kUuidChat = "3f2a9c1e-1b2c-4d5e-8f90-123456789abc";
// A chat id with a colon, a space and a brace, which must still match when it is put in the scope
// filter.
constexpr const char* kOddChat = "a:b c}d";

// Builds a ChatRef from a source and an id; from_str(...).value() requires every id passed here to
// parse.
ChatRef chat(SourceKind source, std::string_view id) { return ChatRef{source, common_api::ChatId::from_str(id).value()}; }

// Three chats for the navigation user: two Claude Code chats, the first holding two messages, and
// one Codex chat. Four messages contain "shared" and three contain "alpha".
class LocalSearchTest : public testing::NavigationFixture {
 protected:
  void SetUp() override {
    NavigationFixture::SetUp();
    add_chat(SourceKind::claude_code, kUuidChat, claude_user("u1", "shared alpha one") + claude_user("u2", "shared beta"));
    add_chat(SourceKind::claude_code, kOddChat, claude_user("u3", "shared alpha two"));
    add_chat(SourceKind::codex, "0199-c", testing::codex_message(0, "user", "shared alpha three"));
  }

  // Runs search_documents to completion on the fixture's client, for the navigation user unless
  // another user is given.
  Result<FoundMessages, SearchError> search(SearchChatsRequest request,
                                                                      boost::uuids::uuid user = kNavigationUser) {
    return run(search_documents(*client_, user, std::move(request)));
  }

  // Returns the matched texts sorted, so the expectations don't depend on hit order; a failed
  // search records a failure with its debug text and yields an empty list.
  std::vector<std::string> texts(SearchChatsRequest request) {
    auto found = search(std::move(request));
    EXPECT_TRUE(found.ok()) << (found.ok() ? "" : found.error().debug());
    std::vector<std::string> out;
    if (found.ok()) {
      for (const auto& message : found->messages) out.push_back(message.text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(LocalSearchTest, ScopesByChatsWhoseIdsNeedEscaping) {
  using Texts = std::vector<std::string>;
  // With no limit and no scope, all three alpha messages are found across both sources.
  EXPECT_EQ(texts({"alpha", {}, {}, {}}), (Texts{"shared alpha one", "shared alpha three", "shared alpha two"}));
  EXPECT_EQ(texts({"alpha", {}, {chat(SourceKind::claude_code, kUuidChat)}, {}}), Texts{"shared alpha one"});
  EXPECT_EQ(texts({"alpha", {}, {chat(SourceKind::claude_code, kOddChat)}, {}}), Texts{"shared alpha two"});
  EXPECT_EQ(texts({"alpha", {}, {chat(SourceKind::codex, kUuidChat)}, {}}), Texts{});
  // "ALPHA Shared" still matches though its case and word order differ from the text, within the
  // Codex scope and a limit of 1.
  EXPECT_EQ(texts({"ALPHA Shared", 1, {chat(SourceKind::codex, "0199-c")}, {}}), Texts{"shared alpha three"});
  // A limit of 2 on a query that matches four messages returns two.
  EXPECT_EQ(texts({"shared", 2, {}, {}}).size(), 2u);
}

// A page holds at most the limit; the count is of every match, in the request's scope.
TEST_F(LocalSearchTest, CountsEveryMatchBeyondThePage) {
  // The request, the number of messages on the page, and the total count of matches.
  struct Case {
    SearchChatsRequest request;
    std::size_t shown;
    std::uint64_t total;
  };
  // "shared" counts 4 but shows 1; the scoped case counts only the one alpha message in its chat;
  // "gamma" matches nothing and gives 0 and 0.
  const std::vector<Case> cases = {
      {{"shared", 1, {}, {}}, 1, 4},
      {{"alpha", 2, {}, {}}, 2, 3},
      {{"alpha", 20, {chat(SourceKind::claude_code, kUuidChat)}, {}}, 1, 1},
      {{"gamma", 20, {}, {}}, 0, 0},
  };
  for (const Case& c : cases) {
    auto found = search(c.request);
    ASSERT_TRUE(found.ok()) << c.request.query;
    EXPECT_EQ(found->messages.size(), c.shown) << c.request.query;
    EXPECT_EQ(found->total, c.total) << c.request.query;
  }
}

TEST_F(LocalSearchTest, ChecksTheRequestBeforeAskingAndMissingIndexIsEmpty) {
  // 501 chats, the last a real chat, so the refusal comes from the count alone and not from an
  // empty result.
  std::vector<ChatRef> many;
  for (int i = 0; i < 501; ++i) many.push_back(chat(SourceKind::codex, "c" + std::to_string(i)));
  many.back() = chat(SourceKind::codex, "0199-c");
  struct Case {
    std::string name;
    SearchChatsRequest request;
    std::string error;
  };
  // "Blank" is whitespace only; limits 0 and 21 lie just outside 1 to 20; 501 is one over the cap.
  const std::vector<Case> cases = {
      {"blank", {" \n", {}, {}, {}}, "query must not be empty"},
      {"limit 0", {"alpha", 0, {}, {}}, "limit must be between 1 and 20"},
      {"limit 21", {"alpha", 21, {}, {}}, "limit must be between 1 and 20"},
      {"501 chats", {"alpha", {}, many, {}}, "no more than 500 chats can be searched in one request"},
  };
  for (const Case& c : cases) {
    auto found = search(c.request);
    // An empty expected error would mean the case must succeed; no case here uses that.
    if (c.error.empty()) {
      EXPECT_TRUE(found.ok()) << c.name << ": " << found.error().debug();
    } else {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error().message(), c.error) << c.name;
    }
  }
  // A user other than the fixture's gets an empty page and a total of zero, not an error.
  auto other_user = search({"alpha", {}, {}, {}}, boost::uuids::nil_uuid());
  ASSERT_TRUE(other_user.ok());
  EXPECT_TRUE(other_user->messages.empty());
  EXPECT_EQ(other_user->total, 0u);
}

// A minimal document for crafted answers, with the given message id and object key, fixed text,
// time, kind and role, and a byte range from 0 to 10.
QuickwitDocument hit(std::string message_id, std::string key) {
  QuickwitDocument d;
  d.message_id = std::move(message_id);
  d.text = "t";
  d.timestamp = 1;
  d.kind = "message";
  d.role = "user";
  d.raw_object_key = std::move(key);
  d.raw_byte_start = 0;
  d.raw_byte_end = 10;
  return d;
}

// Writes a search answer body whose num_hits is total, which may differ from the number of hits
// listed.
std::string answer(const std::vector<QuickwitDocument>& hits, std::uint64_t total) {
  std::string body = R"({"num_hits":)" + std::to_string(total) + R"(,"hits":[)";
  for (std::size_t i = 0; i < hits.size(); ++i) body += (i ? "," : "") + quickwit_document_json(hits[i]);
  return body + R"(],"elapsed_time_micros":1,"errors":[]})";
}

TEST(CraftedHitsTest, DuplicatesConflictsAndExactLookups) {
  async::testing::Loop loop;
  testing::FakeHttpServer server(loop.context());
  auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/").value();
  const std::string id = "msg_" + std::string(64, 'c');
  const std::string key = testing::revision_key(kNavigationUser, SourceKind::codex, "chat");
  QuickwitDocument same = hit(id, key);
  // The same record in the same chat, with only agent_path (the lineage) changed.
  QuickwitDocument other = same;
  other.agent_path = "sub";
  // The same record in a copy of the chat: another chat id and lineage, the record's own fields equal.
  QuickwitDocument copied = hit(id, testing::revision_key(kNavigationUser, SourceKind::codex, "copy"));
  copied.parent_chat_id = "chat";
  copied.agent_path = "sub";
  QuickwitDocument copied_other_text = copied;
  copied_other_text.text = "u";
  QuickwitDocument copied_other_role = copied;
  copied_other_role.role = "assistant";
  QuickwitDocument copied_other_time = copied;
  copied_other_time.timestamp = 2;
  struct Copies {
    std::string name;
    std::vector<QuickwitDocument> hits;
    std::string first_chat;  // the one message found, from this chat; empty when the search fails
  };
  // Duplicates of one message id merge into one message when they are identical, or when a copy in
  // another chat has the same text, role and time; the first hit decides the chat. Any other
  // difference fails the search.
  const std::vector<Copies> copies = {
      {"identical", {same, same}, "chat"},
      {"one chat, lineage differs", {same, other}, ""},
      {"another chat", {same, copied}, "chat"},
      {"another chat first", {copied, same}, "copy"},
      {"another chat, text differs", {same, copied_other_text}, ""},
      {"another chat, role differs", {same, copied_other_role}, ""},
      {"another chat, time differs", {same, copied_other_time}, ""},
  };
  for (const Copies& c : copies) {
    // The answer's total equals its hit count here, so only the hits themselves vary.
    server.script({{200, answer(c.hits, c.hits.size())}});
    auto found = loop.block_on(search_documents(client, kNavigationUser, {"t", {}, {}, {}}));
    if (c.first_chat.empty()) {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error().message(), "Quickwit returned conflicting copies of one message") << c.name;
    } else {
      ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().debug();
      ASSERT_EQ(found->messages.size(), 1u) << c.name;
      EXPECT_EQ(found->messages[0].chat_id.str(), c.first_chat) << c.name;
    }
  }

  // The address of that message in the chat named "chat" under Codex, used for the exact lookups
  // below.
  const auto address = navigation::Address::parse("/codex/chat/" + id).value();
  struct Case {
    std::string name;
    std::string body;
    std::string error;
  };
  // elsewhere holds the same id in another chat of the same user; foreign holds the same chat
  // under another user's key.
  QuickwitDocument elsewhere = hit(id, testing::revision_key(kNavigationUser, SourceKind::codex, "other"));
  QuickwitDocument foreign = hit(id, testing::revision_key(boost::uuids::nil_uuid(), SourceKind::codex, "chat"));
  // An exact lookup needs one hit and a total of one, in the addressed chat of the asking user;
  // "more in total" fails even though only one hit came back.
  const std::vector<Case> cases = {
      {"one hit", answer({same}, 1), ""},
      {"two hits", answer({same, same}, 2), "expected one exact history chunk"},
      {"more in total", answer({same}, 2), "expected one exact history chunk"},
      {"other chat", answer({elsewhere}, 1), "index returned a different history path"},
      {"other user", answer({foreign}, 1), "Quickwit returned a cross-user revision locator"},
  };
  for (const Case& c : cases) {
    server.script({{200, c.body}});
    auto found = loop.block_on(navigation::find(client, kNavigationUser, address));
    if (c.error.empty()) {
      ASSERT_TRUE(found.ok()) << c.name;
      EXPECT_EQ(**found, same);
    } else {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error().message(), c.error) << c.name;
    }
  }
  // The lookup went to the user's own index: 13 characters of "/api/v1/user-", 36 for the UUID and
  // the closing slash make 50.
  EXPECT_EQ(server.requests().back().target.substr(0, 50), "/api/v1/user-6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11/");
  // Asking for two hits lets a second match show up so that it can be refused.
  EXPECT_NE(server.requests().back().target.find("max_hits=2&start_offset=0"), std::string::npos);
}

// Exactly 500 chats go out as one request (its target is some 60 KB long); 501 never leave.
TEST(CraftedHitsTest, FiveHundredChatsAreOneRequest) {
  async::testing::Loop loop;
  testing::FakeHttpServer server(loop.context());
  auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/").value();
  std::vector<ChatRef> chats;
  // Each id keeps a fixed UUID prefix and ends in a distinct 12-digit number, so every id is a
  // well-formed UUID.
  for (int i = 0; i < 500; ++i) chats.push_back(chat(SourceKind::claude_code, "3f2a9c1e-1b2c-4d5e-8f90-" + std::to_string(100'000'000'000 + i)));
  server.script({{200, answer({}, 0)}});
  auto found = loop.block_on(search_documents(client, kNavigationUser, {"alpha", 20, chats, {}}));
  ASSERT_TRUE(found.ok()) << found.error().debug();
  ASSERT_EQ(server.requests().size(), 1u);
  // The request's limit of 20 reaches the engine as max_hits.
  EXPECT_NE(server.requests()[0].target.find("max_hits=20&start_offset=0"), std::string::npos);
  // The 501st entry repeats the first chat, so repeated entries count toward the cap too.
  chats.push_back(chats.front());
  auto refused = loop.block_on(search_documents(client, kNavigationUser, {"alpha", 20, chats, {}}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().debug(), "TooManyChatScopes");
  // The refused search sent nothing: the server still holds only the first request.
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace norvane::search
