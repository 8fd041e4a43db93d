#include <gtest/gtest.h>

#include "desktop-common/account/tests/session_fixture.h"

namespace norvane::desktop {
namespace {

namespace http = boost::beast::http;
using Kind = DesktopError::Kind;
using testing::run;

class OnlineSearchTest : public testing::SessionFixture {
 protected:
  common_api::SearchChatsRequest search_request() {
    common_api::SearchChatsRequest request;
    request.query = "hello";
    return request;
  }
  std::vector<online_service::RequestLogEntry> log() {
    auto answer = testing::send(runtime_, control_, {http::verb::get, stand_in_.control_origin() + "/control/log", {}, {}, {}});
    return common::codec::read_text<std::vector<online_service::RequestLogEntry>>(answer.body).value();
  }
};

TEST_F(OnlineSearchTest, WithoutASessionNothingIsSent) {
  auto found = run(runtime_, client_.search_chats(search_request()));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().kind(), Kind::not_logged_in);
  // No request reached the search endpoint, so the not_logged_in answer is decided locally before
  // any network traffic.
  EXPECT_EQ(requests_to("/messages/search"), 0u);
  auto history = run(runtime_, client_.history_search({"q", {}, {}, {}, {}, {}, false}));
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().kind(), Kind::not_logged_in);
}

TEST_F(OnlineSearchTest, AnswersAndFailuresOfASearch) {
  store_signed_in_token();
  auto found = run(runtime_, client_.search_chats(search_request()));
  ASSERT_TRUE(found) << found.error().display();
  EXPECT_TRUE(found->messages.empty());

  // The injected 503 must surface as a response error whose display text carries the status, its
  // reason phrase and the body verbatim.
  control("/control/faults", R"({"endpoint":"messages_search","status":503,"body":"busy"})");
  auto busy = run(runtime_, client_.search_chats(search_request()));
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().kind(), Kind::response);
  EXPECT_EQ(busy.error().status(), 503);
  EXPECT_EQ(busy.error().display(), "project search failed with 503 Service Unavailable: busy");

  // The status is left out and only the body is replaced, with valid JSON of another shape, so
  // this failure comes from decoding rather than from the status.
  control("/control/faults", R"({"endpoint":"messages_search","body":"{\"results\":[]}"})");
  auto wrong = run(runtime_, client_.search_chats(search_request()));
  ASSERT_FALSE(wrong) << "a body of another shape is an error, not an empty result";
  EXPECT_EQ(wrong.error().kind(), Kind::json);
  EXPECT_EQ(wrong.error().operation(), "decoding the project search response");

  control("/control/faults", R"({"endpoint":"messages_search","status":401,"body":"no"})");
  auto rejected = run(runtime_, client_.search_chats(search_request()));
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().display(), "authentication was rejected; run `norvane-client login` again");
  // A 401 from the search endpoint ends the local session: both the cached session and the shown
  // account are cleared.
  EXPECT_FALSE(cached());
  EXPECT_EQ(shown_account(), std::nullopt);
}

TEST_F(OnlineSearchTest, HistorySearchAndReadShareTheirBearerAndOperationTexts) {
  store_signed_in_token();
  // Canned answers for both history endpoints: one search result with scan_complete set, and a
  // read returning the text "t".
  control("/control/history",
          R"({"search":{"results":[{"path":"p","excerpt":"e","truncated":false}],"next_cursor":null,"scan_complete":true,"notes":[]},)"
          R"("read":{"text":"t","truncated":false}})");
  auto searched = run(runtime_, client_.history_search({"q", {}, {}, {}, {}, {}, false}));
  ASSERT_TRUE(searched) << searched.error().display();
  ASSERT_EQ(searched->results.size(), 1u);
  EXPECT_EQ(searched->results[0].excerpt, "e");
  EXPECT_TRUE(searched->scan_complete);
  common_api::HistoryReadRequest read_request;
  read_request.path = "p";
  auto read = run(runtime_, client_.history_read(read_request));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->text, "t");

  std::vector<std::string> bearers;
  // Collects the authorization header of every request under /history/; exactly two are expected,
  // one per call, and they must be equal, so both calls reuse one access token.
  for (const auto& entry : log()) {
    if (entry.path.starts_with("/history/")) bearers.push_back(entry.headers.at("authorization"));
  }
  ASSERT_EQ(bearers.size(), 2u);
  EXPECT_EQ(bearers[0], bearers[1]);

  // Both endpoints get the body "[]", which decodes as neither answer, so both calls must fail
  // with the same operation text.
  for (const char* endpoint : {"history_search", "history_read"}) {
    control("/control/faults", std::string(R"({"endpoint":")") + endpoint + R"(","body":"[]"})");
  }
  auto bad_search = run(runtime_, client_.history_search({"q", {}, {}, {}, {}, {}, false}));
  auto bad_read = run(runtime_, client_.history_read(read_request));
  ASSERT_FALSE(bad_search);
  ASSERT_FALSE(bad_read);
  EXPECT_EQ(bad_read.error().operation(), "decoding history");
  EXPECT_EQ(bad_search.error().operation(), "decoding history");

  control("/control/faults", R"({"endpoint":"history_read","status":500,"body":"x"})");
  auto failed = run(runtime_, client_.history_read(read_request));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "reading history failed with 500 Internal Server Error: x");
}

}  // namespace
}  // namespace norvane::desktop
