/*
 * Tests indexing one revision into a user's index. Documents are first reduced to one per message
 * ID. Their IDs are looked up in chunks of up to 64 through a terms aggregation, up to a given
 * concurrency and optionally paced. Documents not yet indexed are then sent as NDJSON ingest
 * bodies cut at the ingest byte limit, with commit modes, ingest pacing, checkpoints and resume
 * positions. The fixture shares one loop and fake server per test. index_holding lets the server
 * answer lookups as an index holding a given set of IDs would.
 */
#include "search/revision_indexing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

#include <algorithm>
#include <regex>

#include "async/tests/loop.h"
#include "common/blake3_hasher.h"
#include "common/json/reader.h"
#include "search/message_id_lookup.h"
#include "search/tests/fake_http_server.h"

namespace norvane::search {
namespace {

namespace json = common::json;
using testing::FakeHttpServer;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using std::chrono::milliseconds;

// Targets in the tests show the user index as "user-" followed by this uuid.
const boost::uuids::uuid kOwner = boost::uuids::string_generator()("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");

// Deterministic IDs: "msg_" plus the BLAKE3 hex of the number, which is what the regex in ids_in
// matches.
std::string id_for(std::size_t i) { return "msg_" + common::blake3_hex(std::to_string(i)); }

// Every field is fixed except the ID, the source id, the timestamp (1000 + i) and the text, so two
// documents with the same i share a message ID.
PreparedDocument document(std::size_t i, std::string text = "hello") {
  PreparedDocument prepared;
  prepared.source_id = "s-" + std::to_string(i);
  prepared.record_hash = "blake3:" + std::string(64, 'a');
  prepared.document.message_id = id_for(i);
  prepared.document.text = std::move(text);
  prepared.document.timestamp = 1000 + static_cast<std::int64_t>(i);
  prepared.document.kind = "message";
  prepared.document.role = "user";
  prepared.document.raw_object_key = "k";
  prepared.document.raw_byte_end = 10;
  return prepared;
}

std::vector<PreparedDocument> documents(std::size_t count) {
  std::vector<PreparedDocument> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(document(i));
  return out;
}

// A document whose JSON is exactly `json_bytes` long.
QuickwitDocument document_of_size(std::size_t i, std::size_t json_bytes) {
  QuickwitDocument d = document(i, "").document;
  // The JSON of the same document with empty text gives the fixed overhead. Each plain 'a' then
  // adds one byte, so json_bytes must be at least that overhead.
  d.text.assign(json_bytes - quickwit_document_json(d).size(), 'a');
  return d;
}

std::vector<std::string> ids_in(const std::string& text) {
  // Static so the pattern is compiled once. It matches the 64-hex-digit IDs from id_for wherever
  // they appear in a body.
  static const std::regex kId("msg_[0-9a-f]{64}");
  std::vector<std::string> ids;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kId); it != std::sregex_iterator(); ++it) {
    ids.push_back(it->str());
  }
  return ids;
}

// Answers lookups from the ids in `indexed` and accepts every ingest.
FakeHttpServer::Handler index_holding(std::set<std::string> indexed) {
  return [indexed = std::move(indexed)](const RecordedRequest& request) {
    // Ingests are told apart by their target and always succeed.
    if (request.target.find("/ingest?") != std::string::npos) return ScriptedResponse{200, "{}"};
    std::string buckets;
    std::size_t hits = 0;
    // Only requested IDs that are in `indexed` get a bucket, and num_hits equals the number of
    // buckets with both error bounds zero, so the answer passes identity_response's checks.
    for (const std::string& id : ids_in(request.body)) {
      if (!indexed.contains(id)) continue;
      if (hits++ != 0) buckets += ",";
      buckets += R"({"key":")" + id + R"(","doc_count":1})";
    }
    return ScriptedResponse{200, R"({"num_hits":)" + std::to_string(hits) +
                                     R"(,"hits":[],"aggregations":{"ids":{"doc_count_error_upper_bound":0,)"
                                     R"("sum_other_doc_count":0,"buckets":[)" + buckets + "]}}}"};
  };
}

// The pointers refer into server.requests() and stay valid only while that vector is not changed.
std::vector<const RecordedRequest*> requests_to(const FakeHttpServer& server, std::string_view what) {
  std::vector<const RecordedRequest*> out;
  for (const auto& request : server.requests()) {
    if (request.target.find(what) != std::string::npos) out.push_back(&request);
  }
  return out;
}

class RevisionIndexingTest : public ::testing::Test {
 protected:
  RevisionIndexingTest() : server_(loop_.context()) {}

  // Four lookup permits, so that the call's own concurrency is what bounds its lookups.
  QuickwitClient client() const {
    return QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server_.port()) + "/")
        .value()
        .with_local_request_limits({2, 4, 4})
        .value();
  }

  // A concurrency of 1 by default, so lookups run one at a time unless a test asks for more.
  Result<IndexReport> index(std::vector<PreparedDocument> docs, std::uint32_t concurrency = 1) {
    return loop_.block_on(index_prepared_revision(client(), kOwner, std::move(docs), concurrency));
  }

  async::testing::Loop loop_;
  FakeHttpServer server_;
};

TEST(MessageIdLookupTest, BodyAsksForExactTermsWithSortedKeys) {
  const std::vector<std::string> ids = {"msg_1", "msg_\"2"};
  // Keys come out sorted. shard_size and size both equal the number of IDs, max_hits is 0 so no
  // hits are returned, and the quote inside an ID is escaped in the query.
  EXPECT_EQ(message_id_lookup_body(ids),
            R"({"aggs":{"ids":{"terms":{"field":"message_id","shard_size":2,"show_term_doc_count_error":true,)"
            R"("size":2}}},"max_hits":0,"query":"message_id:\"msg_1\" OR message_id:\"msg_\\\"2\""})");
}

struct IdentityCase {
  const char* name;
  std::uint16_t status;
  std::string body;
  std::string error;  // empty: the answer is {a}
};

// Builds a lookup answer from num_hits, the bucket list, extra top-level fields and the two
// aggregation error bounds, which default to zero.
std::string answer(std::string num_hits, std::string buckets, std::string extra = "",
                   std::string bounds = R"("doc_count_error_upper_bound":0,"sum_other_doc_count":0)") {
  return R"({"num_hits":)" + num_hits + R"(,"hits":[])" + extra + R"(,"aggregations":{"ids":{)" + bounds +
         R"(,"buckets":[)" + buckets + "]}}}";
}

TEST(MessageIdLookupTest, AcceptsOnlyExactAnswers) {
  const std::string a = R"({"key":"a","doc_count":1})";
  const std::string partial = "Quickwit message-ID aggregation returned partial or invalid results";
  const std::string bad_bucket = "Quickwit message-ID aggregation returned an invalid bucket";
  // A bucket count of 2 is accepted when num_hits is also 2. Hits, errors, or a nonzero
  // sum_other_doc_count or error bound make the answer partial. A zero count, a bucket's own error
  // bound, a key not asked for or a repeated key is a bad bucket. The largest 64-bit count plus 1
  // overflows. num_hits 2 against one bucket of 1 is an inconsistent count.
  const std::vector<IdentityCase> cases = {
      {"one bucket", 200, answer("1", a), ""},
      {"id indexed twice", 200, answer("2", R"({"key":"a","doc_count":2,"doc_count_error_upper_bound":0})"), ""},
      {"extra keys", 200, answer("1", a, R"(,"elapsed_time_micros":5)"), ""},
      {"status", 500, "boom", "Quickwit message-ID aggregation failed with 500 Internal Server Error: boom"},
      {"hits", 200, R"({"num_hits":1,"hits":[{}],"aggregations":{"ids":{"doc_count_error_upper_bound":0,)"
                    R"("sum_other_doc_count":0,"buckets":[]}}})", partial},
      {"errors", 200, answer("1", a, R"(,"errors":["x"])"), partial},
      {"other docs", 200, answer("1", a, "", R"("doc_count_error_upper_bound":0,"sum_other_doc_count":1)"), partial},
      {"error bound", 200, answer("1", a, "", R"("doc_count_error_upper_bound":1,"sum_other_doc_count":0)"), partial},
      {"zero count", 200, answer("0", R"({"key":"a","doc_count":0})"), bad_bucket},
      {"bucket bound", 200, answer("1", R"({"key":"a","doc_count":1,"doc_count_error_upper_bound":2})"), bad_bucket},
      {"not asked", 200, answer("1", R"({"key":"c","doc_count":1})"), bad_bucket},
      {"repeated", 200, answer("2", a + "," + a), bad_bucket},
      {"overflow", 200, answer("1", R"({"key":"a","doc_count":18446744073709551615},{"key":"b","doc_count":1})"),
       "Quickwit aggregation count overflow"},
      {"counts", 200, answer("2", a), "Quickwit message-ID aggregation returned inconsistent counts"},
      {"missing", 200, R"({"num_hits":0,"hits":[]})", "missing field `aggregations`"},
      {"duplicate", 200, R"({"num_hits":0,"num_hits":0})", "duplicate field `num_hits`"},
      {"wrong type", 200, R"({"num_hits":0,"hits":[],"aggregations":{"ids":5}})",
       "invalid type: integer `5`, expected struct IdentityTerms"},
  };
  const std::vector<std::string> requested = {"a", "b"};
  for (const auto& c : cases) {
    // identity_response is checked on a buffered answer, with no network, against the requested
    // IDs a and b.
    auto found = identity_response(BufferedResponse{c.status, c.body}, requested);
    if (c.error.empty()) {
      ASSERT_TRUE(found.ok()) << c.name << ": " << found.error().message();
      EXPECT_EQ(*found, std::set<std::string>{"a"}) << c.name;
    } else {
      ASSERT_FALSE(found.ok()) << c.name;
      EXPECT_EQ(found.error().message(), c.error) << c.name;
    }
  }
}

TEST_F(RevisionIndexingTest, LookupRefusesEmptyAndOversizedChunksBeforeAnyRequest) {
  // 0 IDs and 65 IDs are both outside 1..=64, and neither may reach the server.
  for (std::size_t count : {0u, 65u}) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(id_for(i));
    auto found = loop_.block_on(client().existing_message_ids("user-x", ids));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().message(), "message-ID lookup requires 1..=64 IDs");
  }
  EXPECT_TRUE(server_.requests().empty());
}

struct RangeCase {
  const char* name;
  std::vector<std::size_t> json_sizes;
  std::vector<IngestRange> ranges;
};

TEST(IngestBatchTest, CutsBodiesAtTheLimitWithoutSplittingDocuments) {
  constexpr std::size_t kMiB = 1'048'576;
  // The ingest limit is 10,485,760 bytes and each document adds its JSON plus a newline.
  // 10,485,759 + 1 fills a body alone. Ten lines of kMiB exactly fill it. Ten of kMiB + 1 would be
  // 10,485,770, so only nine fit. Ranges are half-open, as {begin, end}.
  const std::vector<RangeCase> cases = {
      {"none", {}, {}},
      {"largest that fits", {10'485'759, 300}, {{0, 1}, {1, 2}}},
      {"6 MiB each", {6 * kMiB, 6 * kMiB, 6 * kMiB}, {{0, 1}, {1, 2}, {2, 3}}},
      {"ten fill the limit", std::vector<std::size_t>(11, kMiB - 1), {{0, 10}, {10, 11}}},
      {"nine when one byte more", std::vector<std::size_t>(10, kMiB), {{0, 9}, {9, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<QuickwitDocument> docs;
    for (std::size_t i = 0; i < c.json_sizes.size(); ++i) docs.push_back(document_of_size(i, c.json_sizes[i]));
    auto ranges = ingest_batch_ranges(docs);
    ASSERT_TRUE(ranges.ok()) << c.name;
    EXPECT_EQ(*ranges, c.ranges) << c.name;
  }
  // The second document needs 10,485,760 + 1 bytes with its newline, more than any body may hold,
  // so the whole call fails and the error names that document's ID.
  std::vector<QuickwitDocument> too_large = {document_of_size(0, 300), document_of_size(1, 10'485'760)};
  EXPECT_EQ(ingest_batch_ranges(too_large).error().message(),
            "Quickwit document " + id_for(1) + " needs 10485761 bytes; the ingest limit is 10485760 bytes");
}

TEST_F(RevisionIndexingTest, EmptyListSendsNothing) {
  auto report = index({});
  ASSERT_TRUE(report.ok()) << report.error().message();
  // No documents means no lookup and no ingest, and the report counts zero new and zero existing.
  EXPECT_EQ(*report, (IndexReport{0, 0}));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RevisionIndexingTest, SendsOnlyNewDocumentsOnceEach) {
  server_.respond_with(index_holding({id_for(1)}));
  auto docs = documents(3);
  // A second document with ID 2 is dropped. The body shows that the first copy, with text "hello",
  // is the one kept.
  docs.push_back(document(2, "a later copy of the same message"));
  auto report = index(docs);
  ASSERT_TRUE(report.ok()) << report.error().message();
  // Of the three distinct IDs, only ID 1 is indexed, so two are new and one exists.
  EXPECT_EQ(*report, (IndexReport{2, 1}));

  auto lookups = requests_to(server_, "/search");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(lookups[0]->target, "/api/v1/user-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/search");
  EXPECT_EQ(lookups[0]->content_type, "application/json");
  EXPECT_EQ(ids_in(lookups[0]->body), (std::vector<std::string>{id_for(0), id_for(1), id_for(2)}));
  auto ingests = requests_to(server_, "/ingest");
  ASSERT_EQ(ingests.size(), 1u);
  // With no ingest pacing, a single body is also the last one, so it waits for the commit.
  EXPECT_EQ(ingests[0]->target, "/api/v1/user-0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0/ingest?commit=wait_for");
  EXPECT_EQ(ingests[0]->content_type, "application/x-ndjson");
  EXPECT_EQ(ingests[0]->body,
            quickwit_document_json(docs[0].document) + "\n" + quickwit_document_json(docs[2].document) + "\n");
}

TEST_F(RevisionIndexingTest, AllIndexedSendsNoIngest) {
  server_.respond_with(index_holding({id_for(0), id_for(1)}));
  auto report = index(documents(2));
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, (IndexReport{0, 2}));
  EXPECT_TRUE(requests_to(server_, "/ingest").empty());
}

TEST_F(RevisionIndexingTest, LooksUpAtMost64IdsAtATime) {
  server_.respond_with(index_holding({}));
  // 65 IDs need two lookups, 64 and then 1, and all 65 are new.
  auto report = index(documents(65));
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, (IndexReport{65, 0}));
  auto lookups = requests_to(server_, "/search");
  ASSERT_EQ(lookups.size(), 2u);
  EXPECT_EQ(ids_in(lookups[0]->body).size(), 64u);
  EXPECT_EQ(ids_in(lookups[1]->body), std::vector<std::string>{id_for(64)});
}

TEST_F(RevisionIndexingTest, RunsLookupsUpToTheConcurrency) {
  server_.respond_with(index_holding({}));
  // Answers are held until three requests are in flight. With 320 documents there are 5 chunks,
  // and a peak of exactly 3 shows lookups overlap up to the concurrency and never beyond it.
  server_.hold_until_in_flight(3);
  auto report = index(documents(64 * 5), 3);
  ASSERT_TRUE(report.ok()) << report.error().message();
  EXPECT_EQ(requests_to(server_, "/search").size(), 5u);
  EXPECT_EQ(server_.max_in_flight(), 3u);
}

// Each request of `requests` arrived at least `pause` after the answer to the one before.
void expect_paced(const std::vector<const RecordedRequest*>& requests, milliseconds pause) {
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_GE(requests[i]->received - requests[i - 1]->answered, pause) << "request " << i;
  }
}

TEST_F(RevisionIndexingTest, PacedLookupsGoOneAtATime) {
  server_.respond_with(index_holding({}));
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < 130; ++i) ids.push_back(id_for(i));
  // 130 IDs make chunks of 64, 64 and 2. Concurrency 1 with a 20 ms pause keeps them strictly one
  // after another.
  auto found = loop_.block_on(lookup_existing_message_ids(client(), "user-x", ids, 1, milliseconds(20)));
  ASSERT_TRUE(found.ok());
  auto lookups = requests_to(server_, "/search");
  ASSERT_EQ(lookups.size(), 3u);
  EXPECT_EQ(server_.max_in_flight(), 1u);
  expect_paced(lookups, milliseconds(20));
}

TEST_F(RevisionIndexingTest, FailedLookupCancelsTheOthers) {
  server_.respond_with([](const RecordedRequest& request) {
    // The second chunk is the one holding id_for(64). The other two are held open, so only the
    // failure can end the call.
    if (request.body.find(id_for(64)) != std::string::npos) return ScriptedResponse{400, "bad query"};
    return ScriptedResponse{200, "", true};
  });
  auto report = index(documents(64 * 3), 3);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message(), "Quickwit message-ID aggregation failed with 400 Bad Request: bad query");
  // The two held lookups must be dropped by the client, which the server sees as abandoned
  // requests. No fourth request is sent.
  EXPECT_TRUE(loop_.run_until([&] { return server_.abandoned() == 2; }));
  EXPECT_EQ(server_.requests().size(), 3u);
}

// Discards the result so that co_spawn's completion handler receives only the exception_ptr.
boost::asio::awaitable<void> ignore_outcome(boost::asio::awaitable<Result<IndexReport>> call) {
  (void)co_await std::move(call);
}

TEST_F(RevisionIndexingTest, DroppedCallCancelsItsLookups) {
  server_.respond_with([](const RecordedRequest&) { return ScriptedResponse{200, "", true}; });
  boost::asio::cancellation_signal cancel;
  bool ended = false;
  boost::asio::co_spawn(loop_.context(), ignore_outcome(index_prepared_revision(client(), kOwner, documents(64 * 3), 3)),
                        boost::asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ended = true; }));
  EXPECT_TRUE(loop_.run_until([&] { return server_.requests().size() == 3; }));
  // A terminal cancellation is emitted once all three lookups are in flight. The call must end,
  // all three must be abandoned, and no ingest may be sent.
  cancel.emit(boost::asio::cancellation_type::terminal);
  EXPECT_TRUE(loop_.run_until([&] { return ended && server_.abandoned() == 3; }));
  EXPECT_TRUE(requests_to(server_, "/ingest").empty());
}

TEST_F(RevisionIndexingTest, RefusesBadConcurrencyBeforeSending) {
  const std::string range = "lookup concurrency must be between 1 and 16";
  // Concurrency 0 and 17 are both outside 1..16 and are refused before any request.
  EXPECT_EQ(index(documents(1), 0).error().message(), range);
  EXPECT_EQ(index(documents(1), 17).error().message(), range);
  CheckpointCallback none;
  // A lookup pause of 5 ms with concurrency 2 is refused, because paced lookups must run one at a
  // time.
  auto paced = loop_.block_on(index_prepared_revision_paced(documents(1), milliseconds(5), {}, client(), kOwner,
                                                                 2, std::nullopt, none));
  EXPECT_EQ(paced.error().message(), "paced lookup batches require lookup concurrency 1");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RevisionIndexingTest, FailedLookupIngestsNothing) {
  server_.respond_with([](const RecordedRequest& request) {
    if (request.body.find(id_for(64)) != std::string::npos) return ScriptedResponse{400, "bad query"};
    return index_holding({})(request);
  });
  auto report = index(documents(64 * 4), 2);
  ASSERT_FALSE(report.ok());
  EXPECT_EQ(report.error().message(), "Quickwit message-ID aggregation failed with 400 Bad Request: bad query");
  EXPECT_TRUE(requests_to(server_, "/ingest").empty());
}

// Three documents of 6 MiB need three requests.
std::vector<PreparedDocument> large_documents() {
  std::vector<PreparedDocument> docs;
  // 6 << 20 is 6 MiB of text, so two documents never fit one 10 MiB body.
  for (std::size_t i = 0; i < 3; ++i) docs.push_back(document(i, std::string(6 << 20, 'x')));
  return docs;
}

std::vector<std::string> commits(const FakeHttpServer& server) {
  std::vector<std::string> out;
  for (const auto* request : requests_to(server, "/ingest")) {
    // Seven characters skip "commit=", leaving the commit mode of each ingest in the order sent.
    out.push_back(request->target.substr(request->target.find("commit=") + 7));
  }
  return out;
}

TEST_F(RevisionIndexingTest, OnlyTheLastUnpacedBatchWaitsForTheCommit) {
  auto docs = large_documents();
  const std::string plan_hash = document_plan_hash(docs);
  server_.respond_with(index_holding({}));
  std::vector<ResumePosition> checkpoints;
  CheckpointCallback record = [&](ResumePosition position) -> boost::asio::awaitable<void> {
    checkpoints.push_back(std::move(position));
    co_return;
  };
  // There is no pacing and no resume position. Each ingest body but the last uses commit=auto, and
  // the only checkpoint comes after the last batch: plan hash, last ID and a position of 3.
  auto report = loop_.block_on(index_prepared_revision_paced(docs, {}, {}, client(), kOwner, 1, std::nullopt, record));
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(commits(server_), (std::vector<std::string>{"auto", "auto", "wait_for"}));
  EXPECT_EQ(checkpoints, (std::vector<ResumePosition>{{plan_hash, id_for(2), 3}}));
}

TEST_F(RevisionIndexingTest, PacedIngestWaitsForEveryBatchAndReportsCheckpoints) {
  auto docs = large_documents();
  server_.respond_with(index_holding({id_for(1)}));
  const std::string plan_hash = document_plan_hash(docs);
  std::vector<ResumePosition> checkpoints;
  CheckpointCallback record = [&](ResumePosition position) -> boost::asio::awaitable<void> {
    checkpoints.push_back(std::move(position));
    co_return;
  };
  // A 20 ms ingest pause makes every batch wait for its commit. Document 1 is already indexed, so
  // two batches carry documents 0 and 2.
  auto report = loop_.block_on(index_prepared_revision_paced(docs, {}, milliseconds(20), client(), kOwner, 1,
                                                                  std::nullopt, record));
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(*report, (IndexReport{2, 1}));
  EXPECT_EQ(commits(server_), (std::vector<std::string>{"wait_for", "wait_for"}));
  expect_paced(requests_to(server_, "/ingest"), milliseconds(20));
  // After document 0 the next to send is document 2 (document 1 was already indexed).
  EXPECT_EQ(checkpoints, (std::vector<ResumePosition>{{plan_hash, id_for(1), 2}, {plan_hash, id_for(2), 3}}));
}

TEST_F(RevisionIndexingTest, ResumesFromAValidPosition) {
  server_.respond_with(index_holding({id_for(3)}));
  auto docs = documents(5);
  // The saved position says that documents 0 and 1 are done, with 2 as the next position, for this
  // exact plan.
  const ResumePosition saved{document_plan_hash(docs), id_for(1), 2};
  CheckpointCallback none;
  auto report = loop_.block_on(index_prepared_revision_paced(docs, {}, {}, client(), kOwner, 1, saved, none));
  ASSERT_TRUE(report.ok());
  // Only IDs 2 to 4 are looked up. ID 3 is indexed, so 2 and 4 are new and 3 counts as existing
  // along with the two skipped before the position.
  EXPECT_EQ(*report, (IndexReport{2, 3}));
  auto lookups = requests_to(server_, "/search");
  ASSERT_EQ(lookups.size(), 1u);
  EXPECT_EQ(ids_in(lookups[0]->body), (std::vector<std::string>{id_for(2), id_for(3), id_for(4)}));
}

TEST_F(RevisionIndexingTest, FailedIngestStopsLaterBatches) {
  server_.respond_with([](const RecordedRequest& request) {
    if (request.target.find("/ingest") != std::string::npos) return ScriptedResponse{400, "no"};
    return index_holding({})(request);
  });
  auto report = index(large_documents());
  ASSERT_FALSE(report.ok());
  // The first 6 MiB batch fails with 400, which is not retried, and the two later batches are
  // never sent.
  EXPECT_EQ(report.error().message(), "Quickwit ingest failed with 400 Bad Request: no");
  EXPECT_EQ(requests_to(server_, "/ingest").size(), 1u);
}

// Planning beforehand changes nothing the index, the engine or the caller sees: the same
// requests in the same order, the same checkpoints and the same report or error as documents
// planned within the call; the plan's hash and lines are those of the documents it keeps.
TEST_F(RevisionIndexingTest, APlannedRevisionIndexesAsItsDocumentsDo) {
  constexpr std::size_t kMiB = 1'048'576;
  // Appends `more` to `docs`, used to add a repeated ID to a list.
  auto with = [](std::vector<PreparedDocument> docs, std::vector<PreparedDocument> more) {
    for (PreparedDocument& d : more) docs.push_back(std::move(d));
    return docs;
  };
  // Two 4 MiB documents fit one body and the third starts another. With a 1 ms ingest pause each
  // batch reports a checkpoint.
  const std::vector<PreparedDocument> four_mib = {document(0, std::string(4 * kMiB, 'x')),
                                                  document(1, std::string(4 * kMiB, 'y')),
                                                  document(2, std::string(4 * kMiB, 'z'))};
  struct Case {
    const char* name;
    std::vector<PreparedDocument> documents;
    std::set<std::string> indexed;
    // resume_at is the position to resume at. The saved position built from it names the ID just
    // before it.
    std::optional<std::uint64_t> resume_at;  // a saved position made for the plan
    milliseconds ingest_pacing = milliseconds(0);
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}, std::nullopt},
      {"all new, one body", documents(5), {}, std::nullopt},
      {"repeated id and one indexed", with(documents(3), {document(2, "a later copy")}), {id_for(1)}, std::nullopt},
      {"all indexed", documents(2), {id_for(0), id_for(1)}, std::nullopt},
      {"resumed", documents(5), {id_for(3)}, 2},
      {"batches with checkpoints", four_mib, {}, std::nullopt, milliseconds(1)},
      {"too large", {document(0), PreparedDocument{"s", "h", document_of_size(1, kIngestLimitBytes)}}, {},
       std::nullopt},
  };
  struct Seen {
    std::string outcome;  // the report or the error
    std::vector<std::pair<std::string, std::string>> requests;
    std::vector<ResumePosition> checkpoints;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<PreparedDocument> kept;
    std::string lines;
    // Keeps the first copy of each message ID, in order, as the reference for the plan's IDs,
    // lines and hash.
    for (const PreparedDocument& d : c.documents) {
      if (std::any_of(kept.begin(), kept.end(),
                      [&](const PreparedDocument& k) { return k.document.message_id == d.document.message_id; })) {
        continue;
      }
      kept.push_back(d);
      lines += quickwit_document_json(d.document) + "\n";
    }
    std::optional<ResumePosition> saved;
    // The saved position uses the hash of the documents kept, so it is valid for the plan and for
    // the unplanned call alike.
    if (c.resume_at) saved = ResumePosition{document_plan_hash(kept), id_for(*c.resume_at - 1), *c.resume_at};

    PlannedRevision plan = plan_revision(c.documents);
    EXPECT_EQ(plan.plan_hash, document_plan_hash(kept));
    EXPECT_EQ(plan.lines, lines);
    ASSERT_EQ(plan.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(plan.message_ids[i], kept[i].document.message_id);

    // Each run gets its own server and client on the shared loop, so both runs start from the same
    // state and their recorded requests can be compared one to one.
    auto index_with = [&](bool planned) {
      FakeHttpServer server(loop_.context());
      server.respond_with(index_holding(c.indexed));
      const QuickwitClient client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/")
                                        .value()
                                        .with_local_request_limits({2, 4, 4})
                                        .value();
      Seen seen;
      CheckpointCallback record = [&](ResumePosition position) -> boost::asio::awaitable<void> {
        seen.checkpoints.push_back(std::move(position));
        co_return;
      };
      auto report = planned ? loop_.block_on(index_planned_revision_paced(plan, {}, c.ingest_pacing, client, kOwner,
                                                                          1, saved, record))
                            : loop_.block_on(index_prepared_revision_paced(c.documents, {}, c.ingest_pacing, client,
                                                                           kOwner, 1, saved, record));
      // The report and the error are folded into one string, so that a success in one run and a
      // failure in the other still compare unequal.
      seen.outcome = report ? std::to_string(report->new_documents) + " new, " +
                                  std::to_string(report->existing_documents) + " existing"
                            : report.error().message();
      for (const RecordedRequest& request : server.requests()) seen.requests.emplace_back(request.target, request.body);
      return seen;
    };
    const Seen unplanned = index_with(false);
    const Seen planned = index_with(true);
    EXPECT_EQ(planned.outcome, unplanned.outcome);
    EXPECT_EQ(planned.requests, unplanned.requests);
    EXPECT_EQ(planned.checkpoints, unplanned.checkpoints);
  }
}

}  // namespace
}  // namespace norvane::search
