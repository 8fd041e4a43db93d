/*
 * Tests the builders of query strings, the batching of chat scopes, and the checks that turn a
 * search hit into a message. text_query splits the input on whitespace, including U+3000, and ANDs
 * one quoted term per word. prefix_query backslash-escapes characters that are special to the
 * query syntax and appends a star. search_scope cuts the request's chats into batches of 500, one
 * batch per call index. search_message refuses a hit whose kind, object key, message ID, role,
 * timestamp or parent chat ID fails its check.
 */
#include <gtest/gtest.h>

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/string_generator.hpp>

#include "search/local_search.h"
#include "search/navigation/search_scope.h"
#include "search/search_query.h"

namespace norvane::search {
namespace {

using common::parser::SourceKind;
using common_api::ChatRef;

// The same UUID as a value and as text, so that expected object keys can be built by
// concatenation.
const auto kUser = boost::uuids::string_generator()("6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11");
const std::string kUserText = "6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11";

ChatRef chat(SourceKind source, std::string_view id) {
  return ChatRef{source, common_api::ChatId::from_str(id).value()};
}

TEST(SearchQueryTest, TextAndPrefixTerms) {
  EXPECT_EQ(text_query("  two\u3000words "), R"(text:"two" AND text:"words")");
  EXPECT_EQ(text_query(R"(a"b\c)"), R"(text:"a\"b\\c")");
  EXPECT_EQ(text_query(R"(\")"), R"(text:"\\\"")");
  // Colons, spaces and tildes are escaped, while slashes, hyphens, a closing brace and non-ASCII
  // bytes pass through unchanged.
  EXPECT_EQ(prefix_query("raw_object_key", "u/sources/codex/chats/a:b c}d-e/é~/"),
            R"(raw_object_key:u/sources/codex/chats/a\:b\ c}d-e/é\~/*)");
  EXPECT_EQ(prefix_query("f", R"( !"()*+:[]\^`{~)"), R"(f:\ \!\"\(\)\*\+\:\[\]\\\^\`\{\~*)");
}

TEST(SearchQueryTest, ProjectSearchQueryRestrictsToChatsOrProject) {
  // With no chats and no project, only kind:message is ANDed to the terms. Given chats and a
  // project, a parenthesized OR of chat key prefixes and project_id is ANDed as well.
  EXPECT_EQ(project_search_query("a b", {}, kUser, std::nullopt).value(), R"((text:"a" AND text:"b") AND kind:message)");
  const std::vector<ChatRef> chats = {chat(SourceKind::codex, "c1")};
  EXPECT_EQ(project_search_query("a b", chats, kUser, common_api::ProjectId::from_str("path:/x").value()).value(),
            R"((text:"a" AND text:"b") AND kind:message AND (raw_object_key:)" + kUserText +
                R"(/sources/codex/chats/c1/* OR project_id:"path:/x"))");
  // A query of whitespace alone has no terms, so it counts as empty.
  EXPECT_EQ(project_search_query(" \t", {}, kUser, std::nullopt).error().message(), "query must not be empty");
}

TEST(SearchScopeTest, BatchesOf500AndPathScope) {
  common_api::HistorySearchRequest request;
  request.query = "q";
  for (int i = 0; i < 1'001; ++i) request.chats.push_back(chat(SourceKind::claude_code, "c" + std::to_string(i)));
  request.project_id = common_api::ProjectId::from_str("path:/p").value();
  auto count = [](const std::string& query) {
    std::size_t n = 0;
    // The search restarts at at + 1, so each raw_object_key: prefix, one per chat, is counted
    // once.
    for (std::size_t at = query.find("raw_object_key:"); at != std::string::npos; at = query.find("raw_object_key:", at + 1)) ++n;
    return n;
  };
  // 1,001 chats give three batches: chats 0 to 499, 500 to 999, and c1000 alone. Only batch 0 ORs
  // in the project. Later batches AND NOT project_id, which keeps hits already matched through the
  // project out of them.
  const std::string first = navigation::search_scope(kUser, request, 0).value();
  EXPECT_EQ(count(first), 500u);
  EXPECT_NE(first.find(R"( OR project_id:"path:/p"))"), std::string::npos);
  const std::string second = navigation::search_scope(kUser, request, 1).value();
  EXPECT_EQ(count(second), 500u);
  EXPECT_EQ(second.substr(0, 2), "((");
  EXPECT_TRUE(second.ends_with(R"(/*)) AND NOT (project_id:"path:/p"))")) << second.substr(second.size() - 60);
  const std::string third = navigation::search_scope(kUser, request, 2).value();
  EXPECT_EQ(count(third), 1u);
  EXPECT_NE(third.find("/chats/c1000/*"), std::string::npos);

  request.chats.resize(2);
  request.project_id.reset();
  // "%3A" decodes to ':', which is then escaped as "\:" in the key prefix that is ANDed with the
  // chat batch.
  request.path = "/codex/a%3Ab";
  EXPECT_EQ(navigation::search_scope(kUser, request, 0).value().substr(0, 1), "(");
  EXPECT_NE(navigation::search_scope(kUser, request, 0).value().find(") AND (raw_object_key:" + kUserText +
                                                                     R"(/sources/codex/chats/a\:b/*))"),
            std::string::npos);
  struct Case {
    std::string path;
    std::string error;
  };
  // A path needs exactly two segments after a leading slash, a known source, and a chat ID that is
  // still a valid object-key component after decoding, so "%2F" is refused.
  for (const Case& c : std::vector<Case>{{"/codex", "search path must be /source/chat"},
                                         {"codex/a", "search path must be /source/chat"},
                                         {"/codex/a/msg_x", "search path must be /source/chat"},
                                         {"/cx/a", "unsupported source kind: cx"},
                                         {"/codex/a%2Fb", "chat_id is not a valid object-key component"}}) {
    request.path = c.path;
    auto scoped = navigation::search_scope(kUser, request, 0);
    ASSERT_FALSE(scoped.ok()) << c.path;
    EXPECT_EQ(scoped.error().message(), c.error) << c.path;
  }
}

// A hit that passes every check; each case below changes one field. The key has the form
// user/sources/source/chats/chat/revision.jsonl.
QuickwitDocument document() {
  QuickwitDocument d;
  d.message_id = "msg_" + std::string(64, 'b');
  d.text = "hello";
  d.timestamp = 1'700'000'000'123;
  d.kind = "message";
  d.role = "assistant";
  d.raw_object_key = kUserText + "/sources/codex/chats/0199-ab/rev.jsonl";
  return d;
}

TEST(SearchMessageTest, RefusesForeignAndMalformedHits) {
  struct Case {
    std::string name;
    std::function<void(QuickwitDocument&)> change;
    std::string error;
  };
  // These cases show that the key must start with the caller's user ID, have "sources" as its
  // second part and the chat as its fifth part, and end in a non-empty name with the .jsonl
  // extension. The role is matched case-sensitively.
  const std::vector<Case> cases = {
      {"kind", [](auto& d) { d.kind = "chat"; }, "Quickwit returned a non-message document"},
      {"five parts", [](auto& d) { d.raw_object_key = kUserText + "/sources/codex/chats/rev.jsonl"; },
       "Quickwit returned an invalid revision locator"},
      {"not sources", [](auto& d) { d.raw_object_key = kUserText + "/source/codex/chats/c/rev.jsonl"; },
       "Quickwit returned an invalid revision locator"},
      {"cross user",
       [](auto& d) { d.raw_object_key = "00000000-0000-0000-0000-000000000000/sources/codex/chats/c/r.jsonl"; },
       "Quickwit returned a cross-user revision locator"},
      {".json", [](auto& d) { d.raw_object_key = kUserText + "/sources/codex/chats/c/rev.json"; },
       "Quickwit returned an invalid revision extension"},
      {".jsonl alone", [](auto& d) { d.raw_object_key = kUserText + "/sources/codex/chats/c/.jsonl"; },
       "Quickwit returned an invalid revision extension"},
      {"message id", [](auto& d) { d.message_id = "msg_1"; }, "invalid message ID"},
      {"source", [](auto& d) { d.raw_object_key = kUserText + "/sources/claude/chats/c/r.jsonl"; },
       "unsupported source kind: claude"},
      {"chat id", [](auto& d) { d.raw_object_key = kUserText + "/sources/codex/chats/../r.jsonl"; },
       "chat_id is not a valid object-key component"},
      {"role system", [](auto& d) { d.role = "system"; }, "Quickwit returned an unknown message role"},
      {"role User", [](auto& d) { d.role = "User"; }, "Quickwit returned an unknown message role"},
      {"timestamp", [](auto& d) { d.timestamp = INT64_MIN; }, "Quickwit returned an invalid timestamp"},
      {"parent", [](auto& d) { d.parent_chat_id = ".."; }, "chat_id is not a valid object-key component"},
  };
  for (const Case& c : cases) {
    QuickwitDocument d = document();
    c.change(d);
    auto message = search_message(kUser, d);
    ASSERT_FALSE(message.ok()) << c.name;
    EXPECT_EQ(message.error().message(), c.error) << c.name;
  }
  // chat_id comes from the fifth part of the key, and the timestamp keeps its milliseconds: 123 ms
  // becomes ".123Z".
  auto message = search_message(kUser, document()).value();
  EXPECT_EQ(message.chat_id.str(), "0199-ab");
  EXPECT_EQ(message.source, SourceKind::codex);
  EXPECT_EQ(message.role, common_api::MessageRole::assistant);
  EXPECT_EQ(message.timestamp.text(), "2023-11-14T22:13:20.123Z");
}

TEST(SearchMessageTest, TimestampsBefore1970FloorToTheEarlierMillisecond) {
  // The conversion floors, so -1 ms renders as the millisecond before the epoch rather than as the
  // epoch itself.
  EXPECT_EQ(timestamp_from_millis(-1)->text(), "1969-12-31T23:59:59.999Z");
  EXPECT_EQ(timestamp_from_millis(0)->text(), "1970-01-01T00:00:00.000Z");
  EXPECT_EQ(timestamp_from_millis(253'402'300'799'999)->text(), "9999-12-31T23:59:59.999Z");
  // 253'402'300'799'999 is the largest value that renders; one millisecond more returns nullopt.
  EXPECT_FALSE(timestamp_from_millis(253'402'300'800'000).has_value());
}

TEST(SearchErrorTest, TextsAndDebugNames) {
  EXPECT_EQ(SearchError(SearchError::EmptyQuery{}).message(), "query must not be empty");
  EXPECT_EQ(SearchError(SearchError::InvalidLimit{}).message(), "limit must be between 1 and 20");
  EXPECT_EQ(SearchError(SearchError::TooManyChatScopes{}).message(),
            "no more than 500 chats can be searched in one request");
  // For a Failed error, message() gives only the outer text, to_error().chain() joins the causes
  // with ": ", and debug() names the variant.
  const SearchError failed(Error("outer", Error("inner")));
  EXPECT_EQ(failed.message(), "outer");
  EXPECT_EQ(failed.to_error().chain(), "outer: inner");
  EXPECT_EQ(failed.debug(), "Failed(outer: inner)");
  EXPECT_EQ(SearchError(SearchError::TooManyChatScopes{}).debug(), "TooManyChatScopes");
}

}  // namespace
}  // namespace norvane::search
