/*
 * Tests the REST handler in process: each test calls handle_request on a Node opened over its own
 * temporary folder, with no socket involved. Most tests first create the fixture index
 * "user-fixture" and ingest the fixture messages, then check statuses, JSON bodies, query limits,
 * restarts and damage detection. The node is reset before its files are edited or removed and
 * opened again afterwards, so each step reads the folder afresh.
 */
#include "search-engine/rest_api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>

#include "common/tests/test_data.h"
#include "search-engine/query.h"
#include "search-engine/sqlite.h"

namespace norvane::search_engine {
namespace {

using norvane::testing::read_test_data;

namespace json = boost::json;
namespace http = boost::beast::http;
namespace fs = std::filesystem;

class RestApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test's name so that tests in one run start
    // apart; remove_all first clears anything left under the same name by an earlier run.
    root_ = fs::temp_directory_path() / ("rest-api-test-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    config_.cluster_id = "norvane-local";
    config_.node_id = "local-test";
    config_.metastore_dir = (root_ / "metastore").string();
    config_.default_index_root = "file://" + (root_ / "indexes").string();
    // The metastore and the default index root both sit under root_, so removing root_ removes
    // everything the node made.
    node_ = Node::open(config_).value();
  }
  void TearDown() override {
    // The node is released first so that the folder is removed only once nothing uses it.
    node_.reset();
    fs::remove_all(root_);
  }

  // prepare_payload sets Content-Length from the body. The target keeps its query string, which
  // handle_request parses. No Host header is set, since no connection is involved.
  HttpResponse call(http::verb method, std::string target, std::string body = {}) {
    HttpRequest request(method, target, 11);
    request.body() = std::move(body);
    request.prepare_payload();
    return handle_request(*node_, request);
  }

  // commit=wait_for makes the documents searchable when the ingest returns; the tests then expect
  // all 6 fixture messages in num_hits. An ASSERT here ends only this helper, not the calling
  // test.
  void create_fixture_index() {
    ASSERT_EQ(call(http::verb::post, "/api/v1/indexes", read_test_data("index_config.json")).result_int(), 200u);
    auto ingested = call(http::verb::post, "/api/v1/user-fixture/ingest?commit=wait_for", read_test_data("messages.ndjson"));
    ASSERT_EQ(ingested.result_int(), 200u) << ingested.body();
  }

  fs::path root_;
  NodeConfig config_;
  std::unique_ptr<Node> node_;
};

// One request and the status the client expects for it.
struct RouteCase {
  http::verb method;
  std::string target;
  std::string body;
  unsigned status;
};

TEST_F(RestApiTest, AnswersWithTheStatusesTheClientReads) {
  create_fixture_index();
  const std::vector<RouteCase> cases = {
      {http::verb::get, "/health/readyz", "", 200},
      {http::verb::get, "/api/v1/cluster", "", 200},
      {http::verb::get, "/api/v1/indexes", "", 200},
      {http::verb::get, "/api/v1/indexes/user-fixture", "", 200},
      {http::verb::get, "/api/v1/indexes/user-none", "", 404},
      {http::verb::post, "/api/v1/indexes", read_test_data("index_config.json"), 400},  // exists
      {http::verb::get, "/api/v1/user-none/search?query=*", "", 404},
      {http::verb::get, "/api/v1/user-fixture/search?query=*&max_hits=0", "", 200},
      {http::verb::get, "/api/v1/user-fixture/search?query=*&sort_by=x", "", 400},
      {http::verb::get, "/api/v1/user-fixture/search?query=nope:x", "", 400},
      {http::verb::post, "/api/v1/user-fixture/ingest?commit=later", "{}", 400},
      {http::verb::post, "/api/v1/user-none/ingest", "{}", 404},
      {http::verb::delete_, "/api/v1/indexes/user-fixture", "", 405},
      {http::verb::get, "/api/v2/anything", "", 404},
  };
  for (const auto& c : cases) {
    auto response = call(c.method, c.target, c.body);
    EXPECT_EQ(response.result_int(), c.status) << c.target << ": " << response.body();
    // Every answer other than 200 must be a JSON object carrying a message, which the client
    // reads.
    if (c.status != 200) {
      EXPECT_TRUE(json::parse(response.body()).as_object().contains("message")) << c.target;
    }
  }
  auto cluster = json::parse(call(http::verb::get, "/api/v1/cluster").body()).as_object();
  EXPECT_EQ(cluster.at("self_node_id"), "local-test");
  EXPECT_EQ(cluster.at("ready_nodes").as_array().at(0).at("node_id"), "local-test");
  auto listed = json::parse(call(http::verb::get, "/api/v1/indexes").body()).as_array();
  EXPECT_EQ(listed.at(0).at("index_config").at("index_id"), "user-fixture");
  // Without an index_uri the index goes below the default root.
  EXPECT_EQ(listed.at(0).at("index_config").at("index_uri"),
            json::value("file://" + (root_ / "indexes" / "user-fixture").string()));
}

TEST_F(RestApiTest, SearchesByQueryStringAndByBodyWithAnAggregation) {
  create_fixture_index();
  // Of the 6 fixture messages, 4 lie outside project p1. With start_offset=1 and max_hits=2, the
  // page holds 2 of the 4 while num_hits still counts all 4.
  auto page = json::parse(
      call(http::verb::get, "/api/v1/user-fixture/search?query=NOT+project_id%3A%22p1%22&max_hits=2&start_offset=1").body());
  EXPECT_EQ(page.at("num_hits"), 4);
  EXPECT_EQ(page.at("hits").as_array().size(), 2u);
  EXPECT_TRUE(page.at("errors").as_array().empty());

  // Only m1 and m4 match; zz matches nothing. So num_hits is 2, max_hits 0 leaves hits empty, and
  // the term buckets' doc counts must add up to 2.
  auto answer = call(http::verb::post, "/api/v1/user-fixture/search",
                     R"({"aggs":{"ids":{"terms":{"field":"message_id","shard_size":3,"show_term_doc_count_error":true,"size":3}}},)"
                     R"("max_hits":0,"query":"message_id:\"m1\" OR message_id:\"m4\" OR message_id:\"zz\""})");
  ASSERT_EQ(answer.result_int(), 200u) << answer.body();
  auto body = json::parse(answer.body());
  EXPECT_EQ(body.at("num_hits"), 2);
  EXPECT_TRUE(body.at("hits").as_array().empty());
  const auto& ids = body.at("aggregations").at("ids");
  EXPECT_EQ(ids.at("doc_count_error_upper_bound"), 0);
  EXPECT_EQ(ids.at("sum_other_doc_count"), 0);
  std::uint64_t total = 0;
  for (const auto& bucket : ids.at("buckets").as_array()) {
    EXPECT_EQ(bucket.at("doc_count_error_upper_bound"), 0);
    total += bucket.at("doc_count").to_number<std::uint64_t>();
  }
  EXPECT_EQ(total, 2u);
}

TEST_F(RestApiTest, UpdatesAnIndexInPlaceOnly) {
  create_fixture_index();
  auto config = json::parse(read_test_data("index_config.json")).as_object();
  auto stored = json::parse(call(http::verb::get, "/api/v1/indexes/user-fixture").body());
  // The stored index_uri is copied so that the only change is indexing_settings. An update that
  // changes the uri or the id is then refused with 400.
  config["index_uri"] = stored.at("index_config").at("index_uri");
  config["indexing_settings"] = json::object{{"resources", json::object{{"heap_size", 5}}}};
  auto updated = call(http::verb::put, "/api/v1/indexes/user-fixture", json::serialize(config));
  ASSERT_EQ(updated.result_int(), 200u) << updated.body();
  auto after = json::parse(call(http::verb::get, "/api/v1/indexes/user-fixture").body());
  EXPECT_EQ(after.at("index_config").at("indexing_settings").at("resources").at("heap_size"), 5);
  // The same index_uid shows the update kept the index rather than making a new one.
  EXPECT_EQ(after.at("index_uid"), stored.at("index_uid"));

  config["index_uri"] = "file:///elsewhere";
  EXPECT_EQ(call(http::verb::put, "/api/v1/indexes/user-fixture", json::serialize(config)).result_int(), 400u);
  config["index_id"] = "user-other";
  EXPECT_EQ(call(http::verb::put, "/api/v1/indexes/user-fixture", json::serialize(config)).result_int(), 400u);

  // The metadata survives a restart of the node.
  NodeConfig node_config = node_->config();
  node_.reset();
  node_ = Node::open(node_config).value();
  auto reopened = json::parse(call(http::verb::get, "/api/v1/indexes/user-fixture").body());
  EXPECT_EQ(reopened, after);
  EXPECT_EQ(json::parse(call(http::verb::get, "/api/v1/user-fixture/search?query=*").body()).at("num_hits"), 6);
}

TEST_F(RestApiTest, RefusesQueriesNestedBeyondOneHundredLevels) {
  create_fixture_index();
  auto nested = [](int depth, const std::string& open, const std::string& close) {
    std::string query;
    for (int i = 0; i < depth; ++i) query += open;
    query += "message_id:m1";
    for (int i = 0; i < depth; ++i) query += close;
    return query;
  };
  struct Case {
    std::string open, close;
    int depth;
    unsigned status;
  };
  // Both bracket nesting and chained NOT count as levels: 100 is served and 101 is refused.
  const std::vector<Case> cases = {
      {"(", ")", 100, 200},
      {"(", ")", 101, 400},
      {"NOT ", "", 100, 200},
      {"NOT ", "", 101, 400},
      // Within the query parser's limit but beyond what SQLite's parser takes: refused all the same.
      {"text:hello AND NOT (project_id:p1 OR ", ")", 40, 400},
  };
  for (const auto& c : cases) {
    std::string body = json::serialize(json::object{{"query", nested(c.depth, c.open, c.close)}, {"max_hits", 1}});
    auto response = call(http::verb::post, "/api/v1/user-fixture/search", body);
    EXPECT_EQ(response.result_int(), c.status) << c.open << c.depth << ": " << response.body();
    if (c.status == 400) {
      EXPECT_NE(response.body().find("nested too deeply"), std::string::npos) << response.body();
    }
  }
}

// A query's cost grows with its terms: one of hundreds of thousands is refused before it is
// searched, while the most the worker sends (a term per word and per chat of a batch) is served.
TEST_F(RestApiTest, RefusesQueriesOfMoreThanTenThousandTerms) {
  create_fixture_index();
  // flat(n) yields exactly n terms: one message_id term and n-1 text terms joined by OR. For
  // example, flat(3) is "message_id:m1 OR text:w1 OR text:w2".
  auto flat = [](std::size_t terms) {
    std::string query = "message_id:m1";
    for (std::size_t i = 1; i < terms; ++i) query += " OR text:w" + std::to_string(i);
    return query;
  };
  // A phrase reads a posting list per word, as that many terms would.
  auto phrase = [](std::size_t words) {
    // phrase(3) yields text:"w0 w1 w2", one phrase of three words.
    std::string query = "text:\"w0";
    for (std::size_t i = 1; i < words; ++i) query += " w" + std::to_string(i);
    return query + "\"";
  };
  struct Case {
    std::string query;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {flat(kMaxQueryTerms), 200}, {flat(kMaxQueryTerms + 1), 400}, {flat(200'000), 400},
      {phrase(kMaxQueryTerms), 200}, {phrase(kMaxQueryTerms + 1), 400}, {phrase(200'000), 400},
  };
  for (const auto& c : cases) {
    std::string body = json::serialize(json::object{{"query", c.query}, {"max_hits", 1}});
    auto response = call(http::verb::post, "/api/v1/user-fixture/search", body);
    EXPECT_EQ(response.result_int(), c.status) << c.query.substr(0, 40) << ": " << response.body().substr(0, 200);
    if (c.status == 400) {
      // The whole body is compared, so both oversized queries and oversized phrases must give this
      // exact message.
      EXPECT_EQ(response.body(), R"({"message":"failed to parse query: more than 10000 terms"})");
    }
  }
}

// A stored document that does not read back as it was written (its page otherwise whole, so that
// SQLite's own checks find nothing) is damage: the index is set aside and answers 404, and its next
// creation starts afresh. No search answers with the document's text changed.
TEST_F(RestApiTest, AStoredDocumentThatDoesNotReadBackIsDamage) {
  struct Case {
    const char* name;
    std::function<void(std::string& frame)> garble;
  };
  // Each case alters the stored source of one document in a different way: part of it, a single
  // bit, the last byte, or the whole value.
  const std::vector<Case> cases = {
      {"its frame's start overwritten", [](std::string& frame) { frame.replace(0, 16, 16, '\x5a'); }},
      {"a byte in its middle changed", [](std::string& frame) { frame[frame.size() / 2] ^= 0x20; }},
      {"its checksum changed", [](std::string& frame) { frame.back() ^= 0x01; }},
      {"its header saying it holds a terabyte",
       [](std::string& frame) {
         // Magic, a single segment with an 8-byte content size, that size, one empty last block.
         frame = std::string("\x28\xb5\x2f\xfd\xe0", 5) + std::string("\0\0\0\0\0\x01\0\0", 8) +
                 std::string("\x01\0\0", 3);
       }},
  };
  const std::string search = "/api/v1/user-fixture/search?query=*&max_hits=10";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    create_fixture_index();
    // The node is closed while the shard databases are edited directly, and opened again
    // afterwards so that it reads the altered data.
    node_.reset();
    bool garbled = false;
    // Shards are tried in order, and only the first document of the first non-empty shard is
    // altered. garbled records that some shard held a document.
    for (const char* shard : {"index.sqlite3", "index-1.sqlite3", "index-2.sqlite3", "index-3.sqlite3"}) {
      auto db = Database::open((root_ / "indexes" / "user-fixture" / shard).string(), OpenMode::existing).value();
      auto first = db->prepare("SELECT id, source FROM docs ORDER BY id LIMIT 1").value();
      if (first.step() != SQLITE_ROW) continue;
      const std::int64_t id = first.integer(0);
      // The source is read as text but written back as a blob, so the altered bytes are stored
      // unchanged.
      std::string frame(first.text(1));
      first.reset();
      c.garble(frame);
      auto update = db->prepare("UPDATE docs SET source = ? WHERE id = ?").value();
      update.bind_blob_view(1, frame);
      update.bind(2, id);
      ASSERT_EQ(update.step(), SQLITE_DONE) << db->last_error();
      garbled = true;
      break;
    }
    ASSERT_TRUE(garbled);
    node_ = Node::open(config_).value();

    auto damaged = call(http::verb::get, search);
    EXPECT_EQ(damaged.result_int(), 404u) << damaged.body();
    EXPECT_NE(damaged.body().find("it was damaged (a stored document is damaged) and set aside"), std::string::npos)
        << damaged.body();
    // A second search is still 404: once set aside, the index stays gone until it is created
    // again.
    EXPECT_EQ(call(http::verb::get, search).result_int(), 404u);

    // Creating the index again starts it afresh, and the full 6 documents are found.
    create_fixture_index();
    auto found = call(http::verb::get, search);
    ASSERT_EQ(found.result_int(), 200u) << found.body();
    EXPECT_EQ(json::parse(found.body()).at("num_hits"), 6);

    // The folder is wiped and a fresh node opened so that the next case creates the fixture index
    // from nothing.
    node_.reset();
    fs::remove_all(root_);
    node_ = Node::open(config_).value();
  }
}

}  // namespace
}  // namespace norvane::search_engine
