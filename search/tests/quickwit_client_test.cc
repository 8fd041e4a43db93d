/*
 * Tests the local Quickwit client: which origins it accepts, its limit setters, its retry delays
 * and retry policies, the loopback body limit, giving up a queued request, how search answers are
 * checked and how query terms are escaped. Each network test makes its own loop and
 * FakeHttpServer, scripts the server's answers in order, points a client at the server's port and
 * drives one call to its end with block_on. It then compares the outcome with what the server
 * recorded.
 */
#include "search/quickwit_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/task.h"
#include "async/tests/loop.h"
#include "async/time.h"
#include "search/tests/fake_http_server.h"

namespace norvane::search {
namespace {

using testing::FakeHttpServer;
using testing::ScriptedResponse;
using ::testing::HasSubstr;

TEST(QuickwitClientTest, AcceptsOnlyALoopbackHttpOrigin) {
  for (const char* url : {"http://127.0.0.1:17634/", "http://127.0.0.1:17634", "HTTP://127.0.0.1/"}) {
    EXPECT_TRUE(QuickwitClient::new_local(url).ok()) << url;
  }
  for (const char* url : {"https://127.0.0.1:17634/", "http://localhost:17634/", "http://127.0.0.1:17634/api",
                          "http://127.0.0.1:17634/?x=1", "http://127.0.0.1:17634/#top", "http://user@127.0.0.1:1/",
                          "http://:secret@127.0.0.1:1/", "http://127.0.0.1:99999/"}) {
    auto client = QuickwitClient::new_local(url);
    ASSERT_FALSE(client.ok()) << url;
    EXPECT_EQ(client.error().message(), "local Quickwit requires a loopback HTTP origin");
  }
  EXPECT_EQ(QuickwitClient::new_local("http://127.0.0.1:17634/")->endpoint("u/search"),
            "http://127.0.0.1:17634/api/v1/u/search");
}

TEST(QuickwitClientTest, RefusesZeroLimitsAndHeap) {
  auto client = QuickwitClient::new_local("http://127.0.0.1:1/").value();
  // A zero in the middle of the three limits is enough to be refused, even though the other two
  // are positive.
  EXPECT_EQ(client.with_local_request_limits({2, 0, 1}).error().message(), "Quickwit request limits must be positive");
  EXPECT_EQ(client.with_index_heap_bytes(0).error().message(), "Quickwit index heap must be positive");
  // On success the setter yields a client whose index_heap_bytes reads back the value given.
  EXPECT_EQ(client.with_index_heap_bytes(5)->index_heap_bytes(), 5u);
}

// Each band is a centre of 100 doubled per attempt, plus or minus 25 percent: 100 → 75..125, 200 →
// 150..250, 800 → 600..1000, 1600 → 1200..2000. Attempt 9 stays in attempt 4's band, so growth
// stops there. Each band is sampled 200 times because the jitter is random.
TEST(QuickwitClientTest, RetryDelaysGrowAndStayInTheirJitterBand) {
  RequestController controller(RequestLimits{});
  struct Band {
    std::uint32_t attempt;
    long low, high;
  };
  for (const Band& band : {Band{0, 75, 125}, Band{1, 150, 250}, Band{3, 600, 1000}, Band{4, 1200, 2000},
                           Band{9, 1200, 2000}}) {
    for (int i = 0; i < 200; ++i) {
      auto delay = controller.retry_delay(band.attempt).count();
      EXPECT_GE(delay, band.low);
      EXPECT_LE(delay, band.high);
    }
  }
}

// One scripted exchange: the answers the server gives in order, how many requests it must receive,
// and the status the call must end with.
struct RetryCase {
  const char* name;
  RetryPolicy policy;
  std::vector<ScriptedResponse> script;
  std::size_t attempts;
  unsigned final_status;
};

TEST(QuickwitClientTest, RetriesAsItsPolicySays) {
  // Standard retries 503 and 429 but not 501 or 404, and stops after three attempts, so the fourth
  // scripted 200 is never reached. Ingest retries a 503 only when the body says "no shards
  // available" (a 500 with that text is not retried) and retries 429 up to six attempts.
  const std::vector<RetryCase> cases = {
      {"standard 503 three times", RetryPolicy::standard, {{503, ""}, {503, ""}, {503, ""}, {200, ""}}, 3, 503},
      {"standard 501 at once", RetryPolicy::standard, {{501, ""}}, 1, 501},
      {"standard 429 then success", RetryPolicy::standard, {{429, ""}, {200, "ok"}}, 2, 200},
      {"standard 404 at once", RetryPolicy::standard, {{404, ""}}, 1, 404},
      {"ingest 503 without shards text", RetryPolicy::ingest, {{503, "busy"}}, 1, 503},
      {"ingest 500 at once", RetryPolicy::ingest, {{500, "no shards available"}}, 1, 500},
      {"ingest no shards then success", RetryPolicy::ingest, {{503, "no shards available"}, {200, ""}}, 2, 200},
      {"ingest wal full six times", RetryPolicy::ingest,
       {{429, "wal full"}, {429, "wal full"}, {429, "wal full"}, {429, "wal full"}, {429, "wal full"},
        {429, "wal full"}, {200, ""}},
       6, 429},
  };
  for (const auto& c : cases) {
    async::testing::Loop loop;
    FakeHttpServer server(loop.context());
    server.script(c.script);
    auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/").value();
    int built = 0;
    // The builder runs once per attempt, so `built` must equal the number of requests the server
    // saw.
    auto outcome = loop.block_on(client.request(RequestPool::ingest, c.policy, [&] {
      ++built;
      return HttpRequestSpec{boost::beast::http::verb::post, "/api/v1/i/ingest", "application/x-ndjson", "{}\n"};
    }));
    // Running out of retries is still ok(): the call returns the last HTTP answer with its status
    // rather than an error.
    ASSERT_TRUE(outcome.ok()) << c.name;
    EXPECT_EQ(outcome->status, c.final_status) << c.name;
    EXPECT_EQ(server.requests().size(), c.attempts) << c.name;
    EXPECT_EQ(built, static_cast<int>(c.attempts)) << c.name;
  }
}

TEST(QuickwitClientTest, TransportErrorsAreRetriedOnlyByTheStandardPolicy) {
  async::testing::Loop loop;
  FakeHttpServer server(loop.context());
  std::uint16_t port = server.port();
  // The port was bound by the server, so a request to it after closing is refused at connect time.
  server.close();  // nothing listens any more: connections are refused
  auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(port) + "/").value();
  for (auto policy : {RetryPolicy::ingest, RetryPolicy::standard}) {
    int built = 0;
    auto outcome = loop.block_on(client.request(RequestPool::search, policy, [&] {
      ++built;
      return HttpRequestSpec{boost::beast::http::verb::get, "/health/readyz", {}, {}};
    }));
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().kind, TransportError::Kind::connect);
    // A connect failure gets one attempt under the ingest policy and three under the standard
    // policy. The error kind stays connect either way.
    EXPECT_EQ(built, policy == RetryPolicy::ingest ? 1 : 3);
  }
}

// A server that announces a body one byte over the limit, then hangs up.
boost::asio::awaitable<void> announce_oversized_body(boost::asio::ip::tcp::acceptor& acceptor) {
  auto socket = co_await acceptor.async_accept(boost::asio::use_awaitable);
  std::string request;
  co_await boost::asio::async_read_until(socket, boost::asio::dynamic_buffer(request), "\r\n\r\n",
                                         boost::asio::use_awaitable);
  // The header claims one byte more than kLoopbackBodyLimit. The coroutine then returns and its
  // socket is destroyed without sending any body, so the refusal must come from the announced
  // length.
  std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kLoopbackBodyLimit + 1) + "\r\n\r\n";
  co_await boost::asio::async_write(socket, boost::asio::buffer(head), boost::asio::use_awaitable);
}

TEST(LoopbackHttpTest, AResponseBodyOverTheLimitIsRefused) {
  async::testing::Loop loop;
  boost::asio::ip::tcp::acceptor acceptor(loop.context(), {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  boost::asio::co_spawn(loop.context(), announce_oversized_body(acceptor), boost::asio::detached);
  const HttpRequestSpec request{boost::beast::http::verb::get, "/api/v1/indexes", {}, {}};
  // send_loopback is called directly, without a QuickwitClient, on the acceptor's ephemeral port.
  auto outcome = loop.block_on(send_loopback(acceptor.local_endpoint().port(), request));
  ASSERT_FALSE(outcome.ok());
  EXPECT_THAT(outcome.error().error.message(), HasSubstr("body limit exceeded"));
}

// A request waiting for a permit can be given up: it leaves the queue instead of holding the
// caller until a permit frees.
TEST(QuickwitClientTest, ARequestWaitingForAPermitCanBeGivenUp) {
  async::testing::Loop loop;
  FakeHttpServer server(loop.context());
  // The first answer is held open, so the first request keeps its permit. The second answer is
  // only there in case a second request is sent.
  server.script({{200, "", /*hold_open=*/true}, {200, "second"}});
  auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/").value();
  auto lookup = [&client]() {
    return client.request(RequestPool::lookup, RetryPolicy::standard,
                          [] { return HttpRequestSpec{boost::beast::http::verb::get, "/api/v1/x", {}, {}}; });
  };
  // spawn starts the first lookup without waiting for it.
  auto held = loop.spawn(lookup());  // holds the only lookup permit
  // The second lookup waits for the one lookup permit. The 20 ms timeout cancels that wait, which
  // must take it out of the queue.
  auto given_up = loop.block_on(async::timeout(std::chrono::milliseconds(20), lookup()));
  EXPECT_FALSE(given_up.ok());
  EXPECT_LE(server.requests().size(), 1u) << "the request given up was never sent";
}

// A hit with a negative timestamp, an unknown "extra" field and a null agent_path. It is used to
// show that unknown fields are accepted and that null becomes an empty optional.
const char* kHit =
    R"({"message_id":"msg_1","text":"hi","timestamp":-1,"kind":"message","role":"user",)"
    R"("raw_object_key":"k","raw_byte_start":0,"raw_byte_end":5,"extra":true,"agent_path":null})";

// max_hits is sent as the query's max_hits and is also an upper bound the answer is checked
// against. found false means the call succeeds with an empty optional.
struct SearchCase {
  const char* name;
  std::vector<ScriptedResponse> script;
  std::uint64_t max_hits;
  std::string error;  // empty: success
  bool found = true;
  // What the client's search watch is told: an index gone, or a failure of the engine, never a
  // refused query or an answer it did not like.
  std::optional<QuickwitClient::SearchTrouble> told = std::nullopt;
};

TEST(QuickwitClientTest, SearchChecksTheAnswer) {
  std::string one = std::string(R"({"num_hits":1,"hits":[)") + kHit + "]}";
  std::string three = std::string(R"({"num_hits":3,"hits":[)") + kHit + "," + kHit + "," + kHit + "]}";
  // "no index": search 404, then the index lookup 404 gives success with no result and tells the
  // watch index_missing. "search 404 with index": the lookup answers 200, so the search 404 is an
  // error and the watch is not told. "engine fails": three 500s show the search is retried three
  // times.
  const std::vector<SearchCase> cases = {
      {"one hit", {{200, one}}, 5, ""},
      {"partial", {{200, std::string(R"({"num_hits":1,"errors":["split failed"],"hits":[)") + kHit + "]}"}}, 5,
       R"(Quickwit search returned partial results: ["split failed"])"},
      {"more hits than asked", {{200, three}}, 2, "Quickwit search returned inconsistent hit counts"},
      {"more hits than total", {{200, std::string(R"({"num_hits":0,"hits":[)") + kHit + "]}"}}, 5,
       "Quickwit search returned inconsistent hit counts"},
      {"hit without end", {{200, R"({"num_hits":1,"hits":[{"message_id":"m","text":"","timestamp":1,"kind":"message","role":"user","raw_object_key":"k","raw_byte_start":0}]})"}},
       5, "missing field `raw_byte_end`"},
      {"repeated key", {{200, R"({"num_hits":0,"num_hits":0,"hits":[]})"}}, 5, "duplicate field `num_hits`"},
      {"no index", {{404, "missing"}, {404, "no such index"}}, 5, "", false, QuickwitClient::SearchTrouble::index_missing},
      {"search 404 with index", {{404, "gone"}, {200, "{}"}}, 5, "Quickwit search failed with 404 Not Found: gone"},
      {"lookup fails", {{404, "gone"}, {500, "boom"}}, 5, "Quickwit index lookup failed with 500 Internal Server Error: boom",
       true, QuickwitClient::SearchTrouble::failed},
      {"engine fails", {{500, "could not open"}, {500, "could not open"}, {500, "could not open"}}, 5,
       "Quickwit search failed with 500 Internal Server Error: could not open", true,
       QuickwitClient::SearchTrouble::failed},
      {"bad request", {{400, "bad \xFF query"}}, 5, "Quickwit search failed with 400 Bad Request: bad \xEF\xBF\xBD query"},
  };
  for (const auto& c : cases) {
    async::testing::Loop loop;
    FakeHttpServer server(loop.context());
    server.script(c.script);
    std::vector<std::pair<std::string, QuickwitClient::SearchTrouble>> told;
    auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/")
                      .value()
                      .with_search_watch([&told](const std::string& index_id, QuickwitClient::SearchTrouble trouble) {
                        told.emplace_back(index_id, trouble);
                      });
    // The query has quotes, a colon and spaces so that its URL encoding can be checked. Start
    // offset 7 is passed through.
    auto result = loop.block_on(client.search_if_index_exists("user-x", "text:\"a b\" AND kind:message", c.max_hits, 7));
    if (c.told) {
      EXPECT_THAT(told, ::testing::ElementsAre(std::pair<std::string, QuickwitClient::SearchTrouble>("user-x", *c.told)))
          << c.name;
    } else {
      EXPECT_THAT(told, ::testing::IsEmpty()) << c.name;
    }
    // The first request is always the search: ':' is sent as %3A, '"' as %22 and a space as '+'.
    EXPECT_EQ(server.requests().front().target,
              "/api/v1/user-x/search?query=text%3A%22a+b%22+AND+kind%3Amessage&max_hits=" +
                  std::to_string(c.max_hits) + "&start_offset=7")
        << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message();
    EXPECT_EQ(result->has_value(), c.found) << c.name;
    if (c.found) {  // NOLINT
      ASSERT_EQ((*result)->hits.size(), 1u);
      EXPECT_EQ((*result)->hits[0].timestamp, -1);
      EXPECT_EQ((*result)->hits[0].raw_byte_end, 5u);
      EXPECT_FALSE((*result)->hits[0].agent_path.has_value());
    }
    if (!c.found) {
      // When the index is missing, the last request was the lookup of the index itself.
      EXPECT_EQ(server.requests().back().target, "/api/v1/indexes/user-x");
    }
  }
}

TEST(QuickwitClientTest, QueryTermsEscapeBackslashesBeforeQuotes) {
  // The backslash is doubled and the quote escaped, so a"b\c becomes f:"a\"b\\c". A quote inside
  // the project path is escaped the same way.
  EXPECT_EQ(exact_text_query("f", R"(a"b\c)"), R"(f:"a\"b\\c")");
  EXPECT_EQ(message_id_query("msg_1"), R"(message_id:"msg_1")");
  EXPECT_EQ(project_id_query(R"(path:/x")"), R"(project_id:"path:/x\"")");
  boost::uuids::uuid user{};
  user.data[15] = 0xAB;
  // The index id is "user-" plus the hyphenated lower-case form of the uuid, so a last byte of
  // 0xAB ends it in "ab".
  EXPECT_EQ(user_index_id(user), "user-00000000-0000-0000-0000-0000000000ab");
}

}  // namespace
}  // namespace norvane::search
