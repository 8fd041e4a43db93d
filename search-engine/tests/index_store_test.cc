#include "search-engine/index_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zstd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>

#include "search-engine/doc_mapping.h"
#include "search-engine/index_damage.h"
#include "search-engine/index_folder.h"
#include "search-engine/sqlite.h"

#include "common/tests/processes.h"
#include "common/tests/test_data.h"

namespace norvane::search_engine {
namespace {

using norvane::testing::read_test_data;

namespace json = boost::json;

DocMapping fixture_mapping() {
  return parse_doc_mapping(json::parse(read_test_data("index_config.json")).as_object()).value();
}

// A message document line with the word "w".
std::string message_line(const std::string& id) {
  return R"({"message_id":")" + id + R"(","text":"w","timestamp":1,"kind":"message"})" + "\n";
}

class IndexStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = std::filesystem::temp_directory_path() /
                 ("index-store-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(directory_);
    store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
    auto ingested = store_->ingest(read_test_data("messages.ndjson"), Commit::wait_for);
    ASSERT_TRUE(ingested.ok());
    ASSERT_EQ(*ingested, 6u);
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(directory_);
  }

  static std::vector<std::string> ids_of(const SearchResult& result) {
    std::vector<std::string> ids;
    for (const auto& hit : result.hits) ids.emplace_back(json::parse(hit).at("message_id").as_string());
    return ids;
  }

  std::filesystem::path directory_;
  std::unique_ptr<IndexStore> store_;
};

struct QueryCase {
  std::string query;
  std::set<std::string> ids;
};

TEST_F(IndexStoreTest, QueryShapesFindTheExpectedDocuments) {
  const std::vector<QueryCase> cases = {
      {"*", {"m1", "m2", "m3", "m4", "m5", "m6"}},
      {"text:\"hello\"", {"m1", "m2"}},
      {"text:\"hello world\"", {"m1"}},  // a phrase needs adjacent words
      {"text:\"world hello\"", {}},
      {"text:\"QUICK\"", {"m1", "m3"}},
      {"text:qui*", {"m1", "m3"}},
      {"text:\"café\"", {"m6"}},
      {"text:\"cafe\"", {}},  // no diacritic folding
      {"text:\"!!!\"", {}},   // no tokens match nothing
      {"hello", {"m1", "m2"}},  // the default search field
      {"kind:message", {"m1", "m2", "m3", "m4", "m6"}},
      {"kind:\"summary\"", {"m5"}},
      {"project_id:\"p1\"", {"m1", "m2"}},
      {"NOT project_id:\"p1\"", {"m3", "m4", "m5", "m6"}},  // absent is not equal
      {"project_id:\"p\\\"1\"", {"m6"}},
      {"raw_object_key:u/sources/codex/chats/c\\:3/*", {"m4"}},
      {"raw_object_key:u/sources/codex/chats/c2/*", {"m3", "m5"}},
      {"text:\"fox\" AND kind:message", {"m1"}},
      {"text:\"fox\" OR text:\"bears\"", {"m1", "m3", "m5"}},
      {"(text:\"brown\") AND NOT project_id:\"p1\"", {"m3"}},
      {"message_id:\"m1\" OR message_id:\"m3\" OR message_id:\"zz\"", {"m1", "m3"}},
      {"(text:\"brown\" OR text:\"peace\") AND (raw_object_key:u/sources/codex/chats/c1/* OR project_id:\"p9\")",
       {"m1", "m2"}},
      {"text:\"quick\" text:\"fox\"", {"m1"}},  // juxtaposition is AND
      {"text:\"hello\" OR kind:\"summary\"", {"m1", "m2", "m5"}},
      {"text:\"!!!\" OR kind:\"summary\"", {"m5"}},
      {"kind:message AND NOT text:\"hello\"", {"m3", "m4", "m6"}},
      {"(text:\"brown\" OR text:\"peace\") AND text:\"quick\"", {"m1", "m3"}},
  };
  for (const auto& c : cases) {
    auto result = store_->search(SearchRequest{c.query, 20, 0, std::nullopt});
    ASSERT_TRUE(result.ok()) << c.query << ": " << result.error().message;
    auto ids = ids_of(*result);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), c.ids) << c.query;
    EXPECT_EQ(result->num_hits, c.ids.size()) << c.query;
    EXPECT_EQ(ids.size(), c.ids.size()) << c.query;
  }
}

// Raw values are kept apart inside the index by bytes that UTF-8 never holds; a queried value made
// of such bytes and the next value of a document matches nothing.
TEST_F(IndexStoreTest, RawValuesWithBytesOutsideUtf8MatchNothing) {
  for (int id = 1; id <= 12; ++id) {
    for (const char* mark : {"\xFF", "\xFE"}) {
      const std::string query = "project_id:\"p1" + std::string(mark) + std::to_string(id) + ":m1\"";
      auto result = store_->search(SearchRequest{query, 20, 0, std::nullopt});
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result->num_hits, 0u) << id;
      auto prefix = store_->search(SearchRequest{"raw_object_key:u/sources/codex/chats/c1" + std::string(mark) + "*", 20, 0, std::nullopt});
      ASSERT_TRUE(prefix.ok()) << prefix.error().message;
      EXPECT_EQ(prefix->num_hits, 0u);
    }
  }
}

TEST_F(IndexStoreTest, PagesAreStableAndCoverEveryHitOnce) {
  std::vector<std::string> first, second;
  for (std::uint64_t offset = 0; offset < 8; offset += 2) {
    auto a = store_->search(SearchRequest{"*", 2, offset, std::nullopt}).value();
    auto b = store_->search(SearchRequest{"*", 2, offset, std::nullopt}).value();
    EXPECT_EQ(a.num_hits, 6u);
    EXPECT_EQ(b.num_hits, 6u);
    for (auto& id : ids_of(a)) first.push_back(id);
    for (auto& id : ids_of(b)) second.push_back(id);
  }
  EXPECT_EQ(first, second);
  EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), 6u);
  EXPECT_EQ(first.size(), 6u);
  // Full-text pages too: newest document first, every hit once.
  std::vector<std::string> matched;
  for (std::uint64_t offset = 0; offset < 4; ++offset) {
    auto page = store_->search(SearchRequest{"text:\"hello\" OR text:\"world\" OR text:\"fox\"", 1, offset, std::nullopt}).value();
    EXPECT_EQ(page.num_hits, 3u);
    for (auto& id : ids_of(page)) matched.push_back(id);
  }
  EXPECT_EQ(matched, (std::vector<std::string>{"m5", "m2", "m1"}));
}

// Documents added between two pages come before all the others: each pushes the later pages one
// hit further, so a page repeats the last hit of the one before, and paging on to the end still
// shows every document that was there at the first page.
TEST_F(IndexStoreTest, PagesWhileDocumentsAreAddedRepeatHitsButSkipNone) {
  std::vector<std::string> seen;
  for (std::uint64_t offset = 0;; offset += 2) {
    auto page = store_->search(SearchRequest{"*", 2, offset, std::nullopt}).value();
    if (page.hits.empty()) break;
    for (auto& id : ids_of(page)) seen.push_back(id);
    ASSERT_TRUE(store_->ingest(message_line("n" + std::to_string(offset)), Commit::auto_commit).ok());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"m6", "m5", "m5", "m4", "m4", "m3", "m3", "m2", "m2", "m1", "m1"}));
}

struct PageCase {
  std::string query;
  std::uint64_t max_hits;
  std::uint64_t start_offset;
  std::vector<std::string> ids;  // in the order given
  std::uint64_t num_hits;
};

// Hits come newest first and the count is exact whether the page is full, partial, empty or past
// the end, with and without conditions beside the full-text match.
TEST_F(IndexStoreTest, PagesComeNewestFirstWithExactCounts) {
  const std::vector<PageCase> cases = {
      {"text:\"brown\"", 1, 0, {"m3"}, 2},
      {"text:\"brown\"", 1, 1, {"m1"}, 2},
      {"text:\"brown\"", 5, 0, {"m3", "m1"}, 2},
      {"text:\"brown\"", 5, 2, {}, 2},
      {"text:\"brown\"", 0, 0, {}, 2},
      {"text:\"hello\" AND kind:message", 1, 0, {"m2"}, 2},
      {"text:\"hello\" AND kind:message", 1, 7, {}, 2},
      {"text:\"fox\" AND kind:message", 1, 0, {"m1"}, 1},
      {"text:\"quick\" AND text:\"brown\" AND NOT project_id:\"p1\"", 1, 0, {"m3"}, 1},
      {"kind:message", 2, 1, {"m4", "m3"}, 5},
      {"text:\"nowhere\"", 20, 0, {}, 0},
  };
  for (const auto& c : cases) {
    auto result = store_->search(SearchRequest{c.query, c.max_hits, c.start_offset, std::nullopt});
    ASSERT_TRUE(result.ok()) << c.query << ": " << result.error().message;
    EXPECT_EQ(ids_of(*result), c.ids) << c.query << " @" << c.start_offset;
    EXPECT_EQ(result->num_hits, c.num_hits) << c.query << " @" << c.start_offset;
  }
}

TEST_F(IndexStoreTest, TermsAggregationCountsAddUpToHits) {
  ASSERT_TRUE(store_->ingest(R"({"message_id":"m1","text":"again","timestamp":1,"kind":"message"})", Commit::wait_for).ok());
  SearchRequest request{"message_id:\"m1\" OR message_id:\"m2\" OR message_id:\"zz\"", 0, 0,
                        TermsAggregation{"ids", "message_id", 3, true}};
  auto result = store_->search(request).value();
  EXPECT_TRUE(result.hits.empty());
  ASSERT_EQ(result.buckets.size(), 2u);
  EXPECT_EQ(result.buckets[0].key, "m1");
  EXPECT_EQ(result.buckets[0].doc_count, 2u);
  EXPECT_EQ(result.buckets[1].key, "m2");
  EXPECT_EQ(result.buckets[0].doc_count + result.buckets[1].doc_count, result.num_hits);
  EXPECT_EQ(result.sum_other_doc_count, 0u);

  request.aggregation->size = 1;
  result = store_->search(request).value();
  EXPECT_EQ(result.buckets.size(), 1u);
  EXPECT_EQ(result.sum_other_doc_count, 1u);

  request.aggregation->field = "text";
  EXPECT_EQ(store_->search(request).error().status, 400u);
}

TEST_F(IndexStoreTest, RefusesBadQueriesAndBadDocumentsWithoutWriting) {
  for (const char* query : {"nope:\"x\"", "text:\"open", "(text:a", "text:a)", "raw_byte_start:1", "a^2", "AND"}) {
    auto result = store_->search(SearchRequest{query, 1, 0, std::nullopt});
    ASSERT_FALSE(result.ok()) << query;
    EXPECT_EQ(result.error().status, 400u) << query;
  }
  const char* bad_bodies[] = {
      "{\"message_id\":\"ok\",\"text\":\"x\",\"timestamp\":1,\"kind\":\"message\"}\n{\"unknown\":1}\n",
      "{\"message_id\":\"x\",\"timestamp\":\"yesterday\"}",
      "{\"message_id\":\"x\",\"raw_byte_start\":-1}",
      "{\"message_id\":7}",
      "not json",
      "[1]",
  };
  for (const char* body : bad_bodies) {
    auto result = store_->ingest(body, Commit::wait_for);
    ASSERT_FALSE(result.ok()) << body;
    EXPECT_EQ(result.error().status, 400u) << body;
  }
  EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, 6u);
}

// The lines of a request are written by several shards at once; the answer names the first refused
// line, and none of the request's documents stays, whichever shard held them.
TEST_F(IndexStoreTest, ARefusedRequestNamesItsFirstRefusedLineAndLeavesNothing) {
  std::string body;
  for (int i = 0; i < 9; ++i) {
    body += i == 5 || i == 7 ? std::string("{\"unknown\":1}")
                             : R"({"message_id":"r)" + std::to_string(i) + R"(","text":"w","timestamp":1,"kind":"message"})";
    body += '\n';
  }
  auto result = store_->ingest(body, Commit::wait_for);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().status, 400u);
  EXPECT_TRUE(result.error().message.starts_with("line 6: ")) << result.error().message;
  EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, 6u);
  EXPECT_EQ(store_->search(SearchRequest{"text:w", 0, 0, std::nullopt})->num_hits, 0u);
  // The ids the refused request would have taken are not used twice either.
  ASSERT_TRUE(store_->ingest(R"({"message_id":"r9","text":"w","timestamp":1,"kind":"message"})", Commit::wait_for).ok());
  auto page = store_->search(SearchRequest{"*", 2, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(page), (std::vector<std::string>{"r9", "m6"}));
}

// However the shards share out a request's lines, each line is stored once, under its own id: the
// newest first is the last line first. A refused line late in a large request still leaves nothing.
TEST_F(IndexStoreTest, EveryLineOfARequestIsStoredOnceInItsPlace) {
  std::size_t stored = 6;
  for (std::size_t count : {1, 3, 4, 5, 63, 64, 65, 200, 1001}) {
    const std::string prefix = "n" + std::to_string(count) + "-";
    std::string body;
    for (std::size_t i = 0; i < count; ++i) body += message_line(prefix + std::to_string(i));
    ASSERT_EQ(store_->ingest(body, Commit::auto_commit).value(), count);
    stored += count;
    auto page = store_->search(SearchRequest{"*", count, 0, std::nullopt}).value();
    EXPECT_EQ(page.num_hits, stored);
    std::vector<std::string> expected;
    for (std::size_t i = count; i-- > 0;) expected.push_back(prefix + std::to_string(i));
    EXPECT_EQ(ids_of(page), expected) << count << " lines";
  }
  // Refused lines (0-based) of a request of 500 and the line the answer names, whichever shards
  // hold them.
  const std::pair<std::set<int>, std::string> refusals[] = {
      {{400, 460}, "line 401: "}, {{0}, "line 1: "}, {{499}, "line 500: "}, {{7, 8, 300}, "line 8: "}};
  for (const auto& [lines, named] : refusals) {
    std::string body;
    for (int i = 0; i < 500; ++i) body += lines.contains(i) ? "{\"unknown\":1}\n" : message_line("late" + std::to_string(i));
    auto refused = store_->ingest(body, Commit::wait_for);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().message.starts_with(named)) << refused.error().message;
    EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, stored);
  }
}

// The first database of an index in shards refuses the writes of a build that knows only that one.
TEST_F(IndexStoreTest, AnOlderBuildCannotWriteToTheFirstShard) {
  store_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((directory_ / "index.sqlite3").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  EXPECT_NE(sqlite3_prepare_v2(db, "INSERT INTO docs(source) VALUES ('{}')", -1, &insert, nullptr), SQLITE_OK);
  sqlite3_finalize(insert);
  sqlite3_close_v2(db);
}

// The guard above costs this engine nothing: its writers run no triggers (with one, every insert
// would keep a statement journal, and the first shard wrote a third as fast as the others).
TEST_F(IndexStoreTest, TheEngineWritesPastTriggers) {
  store_.reset();
  for (const char* name : {"index.sqlite3", "index-1.sqlite3"}) {
    auto db = Database::open((directory_ / name).string(), OpenMode::create).value();
    ASSERT_TRUE(db->exec("CREATE TRIGGER refuse BEFORE INSERT ON docs BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  std::string body;
  for (int i = 0; i < 8; ++i) body += message_line("t" + std::to_string(i));
  ASSERT_TRUE(store_->ingest(body, Commit::wait_for).ok());
  EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, 14u);
}

// An index opened as one that exists makes no database: a shard gone, or anything but a file in
// its place, fails the open at once (a FIFO would block a plain open for good) and is left as it
// is. Only an index from before the shards gets the others made beside its first.
TEST_F(IndexStoreTest, OpeningAnExistingIndexMakesNoShardAndNeverWaits) {
  namespace fs = std::filesystem;
  auto make_older = [&] {
    for (const char* shard : {"index-1.sqlite3", "index-2.sqlite3", "index-3.sqlite3"}) {
      fs::remove(directory_ / shard);
      fs::remove(directory_ / (std::string(shard) + "-wal"));
      fs::remove(directory_ / (std::string(shard) + "-shm"));
    }
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::existing).value();
    ASSERT_TRUE(db->exec("DROP TRIGGER docs_in_shards"));
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* shard;  // the file that must stay as the change left it
    bool opens;
  };
  const std::vector<Case> cases = {
      {"a shard removed", [&] { fs::remove(directory_ / "index-2.sqlite3"); }, "index-2.sqlite3", false},
      {"a FIFO in a shard's place",
       [&] {
         fs::remove(directory_ / "index-3.sqlite3");
         ASSERT_EQ(::mkfifo((directory_ / "index-3.sqlite3").c_str(), 0600), 0);
       },
       "index-3.sqlite3", false},
      {"a FIFO in the first shard's place",
       [&] {
         fs::remove(directory_ / "index.sqlite3");
         ASSERT_EQ(::mkfifo((directory_ / "index.sqlite3").c_str(), 0600), 0);
       },
       "index.sqlite3", false},
      {"a shard emptied", [&] { fs::resize_file(directory_ / "index-2.sqlite3", 0); }, "index-2.sqlite3", false},
      {"a shard swapped for a database without the index's tables",
       [&] {
         fs::remove(directory_ / "index-1.sqlite3");
         ASSERT_TRUE(Database::open((directory_ / "index-1.sqlite3").string(), OpenMode::create)
                         .value()
                         ->exec("CREATE TABLE other(a)"));
       },
       "index-1.sqlite3", false},
      {"an index from before the shards", make_older, "index-3.sqlite3", true},
      {"an index from before the shards whose opening was cut short",
       [&] {
         make_older();
         // Made, then left empty by a shortage: no damage, made whole at the next opening.
         std::ofstream(directory_ / "index-2.sqlite3").close();
         EXPECT_EQ(storage_damage(directory_.string(), true), std::nullopt);
       },
       "index-2.sqlite3", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_.reset();
    fs::remove_all(directory_);
    store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
    ASSERT_TRUE(store_->ingest(read_test_data("messages.ndjson"), Commit::wait_for));
    store_.reset();
    c.change();
    const fs::file_type before = fs::symlink_status(directory_ / c.shard).type();
    const auto size = [&] { return fs::is_regular_file(directory_ / c.shard) ? fs::file_size(directory_ / c.shard) : 0; };
    const std::uintmax_t size_before = size();
    auto opening = std::async(std::launch::async, [&] {
      return IndexStore::open(IndexFolder::open(directory_.string()).value(), fixture_mapping(), OpenMode::existing);
    });
    if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Lets a blocked open go before failing.
      ::close(::open((directory_ / c.shard).c_str(), O_RDWR | O_NONBLOCK));
      FAIL() << "the open waited on the FIFO";
    }
    auto opened = opening.get();
    EXPECT_EQ(opened.ok(), c.opens) << (opened ? "" : opened.error().message);
    if (c.opens) {
      EXPECT_TRUE(fs::is_regular_file(directory_ / c.shard));
    } else {
      EXPECT_EQ(fs::symlink_status(directory_ / c.shard).type(), before) << "made again";
      EXPECT_EQ(size(), size_before) << "written to";
      EXPECT_NE(opened.error().message.find(c.shard), std::string::npos) << opened.error().message;
    }
  }
}

TEST_F(IndexStoreTest, CommittedDocumentsSurviveReopening) {
  ASSERT_TRUE(store_->ingest(R"({"message_id":"m7","text":"late words","timestamp":1,"kind":"message"})", Commit::auto_commit).ok());
  store_.reset();
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  auto result = store_->search(SearchRequest{"text:\"late\"", 5, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(result), std::vector<std::string>{"m7"});
  EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, 7u);
}

// An index in the earlier layout (documents as text, raw values in `raw_terms` with a second index,
// text alone in `fts`) is indexed again from its documents when opened; an opening that fails
// midway leaves it in that layout, to be moved whole at the next.
TEST_F(IndexStoreTest, AnIndexInTheEarlierLayoutIsMovedOnOpening) {
  store_.reset();
  std::filesystem::remove_all(directory_);
  std::filesystem::create_directories(directory_);
  {
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::create).value();
    ASSERT_TRUE(db->exec(R"sql(
      CREATE TABLE fields(name TEXT PRIMARY KEY, raw_id INTEGER UNIQUE, fts_column INTEGER UNIQUE);
      CREATE TABLE docs(id INTEGER PRIMARY KEY, source TEXT NOT NULL);
      CREATE INDEX docs_ids ON docs(id);
      CREATE TABLE raw_terms(field_id INTEGER NOT NULL, value TEXT NOT NULL, doc_id INTEGER NOT NULL,
        PRIMARY KEY(field_id, value, doc_id)) WITHOUT ROWID;
      CREATE INDEX raw_terms_by_doc ON raw_terms(doc_id, field_id);
      CREATE VIRTUAL TABLE fts USING fts5(t0, t1, t2, t3, content='', tokenize='norvane');
    )sql").ok());
    auto insert = db->prepare("INSERT INTO docs(source) VALUES (?)").value();
    const std::string lines = read_test_data("messages.ndjson");
    for (std::size_t start = 0, end; start < lines.size(); start = end + 1) {
      end = std::min(lines.find('\n', start), lines.size());
      if (end == start) continue;
      insert.bind(1, std::string_view(lines).substr(start, end - start));
      ASSERT_EQ(insert.step(), SQLITE_DONE);
      insert.reset();
    }
  }
  {
    // The last document cannot be read for now: the opening fails after the others were indexed.
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::existing).value();
    ASSERT_TRUE(db->exec("UPDATE docs SET source = CAST('(' || source AS BLOB) WHERE id = 6"));
  }
  auto failed = IndexStore::open(directory_.string(), fixture_mapping());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("a stored document is damaged"), std::string::npos) << failed.error().message;
  {
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::existing).value();
    ASSERT_TRUE(db->exec("UPDATE docs SET source = substr(CAST(source AS TEXT), 2) WHERE id = 6"));
  }
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, 6u);
  auto result = store_->search(SearchRequest{"text:\"brown\" AND NOT project_id:\"p1\"", 5, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(result), std::vector<std::string>{"m3"});
  result = store_->search(SearchRequest{"message_id:\"m2\" OR message_id:\"m6\"", 5, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(result), (std::vector<std::string>{"m6", "m2"}));
  EXPECT_EQ(json::parse(result.hits[0]).at("text").as_string(), "Ünïcode café CAFÉ");
  // Its documents stay in its database; new ones go to all shards and come first.
  std::string lines;
  for (int i = 0; i < 5; ++i) {
    lines += R"({"message_id":"n)" + std::to_string(i) + R"(","text":"brown","timestamp":1,"kind":"message"})" + "\n";
  }
  ASSERT_TRUE(store_->ingest(lines, Commit::wait_for).ok());
  result = store_->search(SearchRequest{"text:brown", 7, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(result), (std::vector<std::string>{"n4", "n3", "n2", "n1", "n0", "m3", "m1"}));
  EXPECT_EQ(store_->search(SearchRequest{"*", 0, 0, std::nullopt})->num_hits, 11u);
}

// Lookups skip values the shard is known not to hold: values of a refused request stay absent,
// values written before a restart or after it are found.
TEST_F(IndexStoreTest, LookupsFindExactlyTheWrittenValues) {
  auto found = [&](const std::vector<std::string>& ids) {
    std::string query;
    for (const auto& id : ids) query += (query.empty() ? "" : " OR ") + ("message_id:\"" + id + "\"");
    auto result = store_->search(SearchRequest{query, 0, 0, TermsAggregation{"ids", "message_id", ids.size(), true}});
    EXPECT_TRUE(result.ok());
    std::set<std::string> keys;
    for (const auto& bucket : result->buckets) keys.insert(bucket.key);
    EXPECT_EQ(keys.size(), result->num_hits);
    return keys;
  };
  ASSERT_FALSE(store_->ingest(message_line("n1") + message_line("n2") + "{\"unknown\":1}\n", Commit::wait_for).ok());
  EXPECT_EQ(found({"n1", "n2", "m1"}), (std::set<std::string>{"m1"}));
  ASSERT_TRUE(store_->ingest(message_line("n2") + message_line("n3"), Commit::wait_for).ok());
  EXPECT_EQ(found({"n1", "n2", "n3"}), (std::set<std::string>{"n2", "n3"}));

  store_.reset();
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  EXPECT_EQ(found({"n1", "n2", "n3", "m1"}), (std::set<std::string>{"n2", "n3", "m1"}));
  ASSERT_TRUE(store_->ingest(message_line("n4"), Commit::wait_for).ok());
  EXPECT_EQ(found({"n1", "n2", "n3", "n4", "m1"}), (std::set<std::string>{"n2", "n3", "n4", "m1"}));
}

// A raw value that every document has is left out of the search (kind:message in most indexes):
// the answers stay exact once a document without it comes, also across a refused request and a
// restart.
TEST_F(IndexStoreTest, ValuesThatEveryDocumentHasStayExact) {
  store_.reset();
  std::filesystem::remove_all(directory_);
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  auto ids = [&](const char* query) {
    return ids_of(store_->search(SearchRequest{query, 10, 0, std::nullopt}).value());
  };
  auto line = [](const char* id, const char* kind) {
    return std::string(R"({"message_id":")") + id + R"(","text":"w","timestamp":1,"kind":")" + kind + "\"}\n";
  };
  using Ids = std::vector<std::string>;
  ASSERT_TRUE(store_->ingest(line("a", "message") + line("b", "message"), Commit::wait_for).ok());
  EXPECT_EQ(ids("kind:message"), (Ids{"b", "a"}));
  EXPECT_EQ(ids("NOT kind:message"), Ids{});
  EXPECT_EQ(ids("message_id:\"a\""), Ids{"a"});
  EXPECT_EQ(ids("text:w AND NOT kind:message"), Ids{});

  ASSERT_FALSE(store_->ingest(line("c", "summary") + "{\"unknown\":1}\n", Commit::wait_for).ok());
  EXPECT_EQ(ids("NOT kind:message"), Ids{});
  ASSERT_TRUE(store_->ingest(line("d", "summary"), Commit::wait_for).ok());
  EXPECT_EQ(ids("kind:message"), (Ids{"b", "a"}));
  EXPECT_EQ(ids("NOT kind:message"), Ids{"d"});
  EXPECT_EQ(ids("text:w AND kind:message"), (Ids{"b", "a"}));

  store_.reset();
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  ASSERT_TRUE(store_->ingest(line("e", "message"), Commit::wait_for).ok());
  EXPECT_EQ(ids("kind:message"), (Ids{"e", "b", "a"}));
  EXPECT_EQ(store_->search(SearchRequest{"kind:message", 1, 0, std::nullopt})->num_hits, 3u);
}

// An index from before the shared values were kept finds them from its documents when opened.
TEST_F(IndexStoreTest, SharedValuesAreFoundAgainInAnOlderIndex) {
  store_.reset();
  {
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::create).value();
    ASSERT_TRUE(db->exec("DELETE FROM common_values; "
                         "INSERT INTO common_values SELECT raw_id, 'message' FROM fields WHERE name = 'kind'; "
                         "PRAGMA user_version = 0")
                    .ok());
  }
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  auto result = store_->search(SearchRequest{"kind:message", 10, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(result), (std::vector<std::string>{"m6", "m4", "m3", "m2", "m1"}));
}

// A document that a build without the shared values wrote is seen when the index is opened again.
TEST_F(IndexStoreTest, SharedValuesAreFoundAgainAfterAWriterThatDidNotKeepThem) {
  store_.reset();
  std::filesystem::remove_all(directory_);
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  ASSERT_TRUE(store_->ingest(R"({"message_id":"a","text":"w","timestamp":1,"kind":"message"})", Commit::wait_for).ok());
  store_.reset();
  {
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::create).value();
    ASSERT_TRUE(db->exec(R"sql(
      INSERT INTO docs(id, source) VALUES (2, '{"message_id":"b","text":"w","timestamp":1,"kind":"summary"}');
      INSERT INTO terms(rowid, t0, r) SELECT 2, 'w', CAST(x'FF2A' AS TEXT) || CAST(x'FF' AS TEXT) || raw_id || ':summary'
        FROM fields WHERE name = 'kind';
    )sql").ok());
  }
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  auto result = store_->search(SearchRequest{"text:w AND kind:message", 10, 0, std::nullopt}).value();
  EXPECT_EQ(ids_of(result), std::vector<std::string>{"a"});
  EXPECT_EQ(store_->search(SearchRequest{"kind:summary", 10, 0, std::nullopt})->num_hits, 1u);
}

// Counting in parts gives the same numbers as counting at once, whatever the page holds.
TEST_F(IndexStoreTest, CountsInPartsAreExact) {
  std::string lines;
  for (int i = 0; i < 37; ++i) {
    lines += R"({"message_id":"n)" + std::to_string(i) + R"(","text":")" + (i % 3 == 0 ? "red fox" : "fox red") +
             R"(","timestamp":1,"kind":"message"})" + "\n";
  }
  ASSERT_TRUE(store_->ingest(lines, Commit::wait_for).ok());
  const std::vector<std::pair<std::string, std::uint64_t>> cases = {
      {"text:\"red fox\"", 13}, {"text:fox", 39}, {"*", 43}, {"kind:message AND NOT text:\"fox red\"", 18}};
  for (std::int64_t parts : {1, 3, 4}) {
    store_->set_counting_parts({parts, 1, 0});
    for (const auto& [query, expected] : cases) {
      for (std::uint64_t max_hits : {0, 2}) {
        auto result = store_->search(SearchRequest{query, max_hits, 1, std::nullopt});
        ASSERT_TRUE(result.ok()) << query;
        EXPECT_EQ(result->num_hits, expected) << query << " in " << parts << " parts";
      }
    }
  }
}

// Searches read the shards' pages rather than mapping them: the readers they keep map nothing, so
// a burst of searches does not leave the index counted as the engine's memory.
TEST_F(IndexStoreTest, KeptReadersMapNoShard) {
  // Opened again, the shards hold their pages themselves rather than in their logs.
  store_.reset();
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  store_->set_idle_release(std::chrono::hours(1));
  const SearchRequest hello{"text:\"hello\"", 10, 0, std::nullopt};
  for (int i = 0; i < 3; ++i) {
    auto found = store_->search(hello);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(ids_of(*found), (std::vector<std::string>{"m2", "m1"}));
  }
  EXPECT_EQ(norvane::testing::mapped_files(directory_.string(), ".sqlite3"), 0u);
}

TEST_F(IndexStoreTest, HitsAreTheLinesAsReceived) {
  // Spacing, key order and escapes are kept; the blanks around a line are not part of it.
  const std::string line = R"({"text": "stored \u00e9 as sent", "message_id":"m8","timestamp":2,"kind":"message"})";
  ASSERT_TRUE(store_->ingest("  " + line + " \r\n", Commit::wait_for).ok());
  auto result = store_->search(SearchRequest{"message_id:\"m8\"", 5, 0, std::nullopt}).value();
  EXPECT_EQ(result.hits, std::vector<std::string>{line});
}

// Documents are stored with a checksum from now on; those stored before, without one, read as they
// were written.
TEST_F(IndexStoreTest, DocumentsStoredWithoutAChecksumStillRead) {
  store_.reset();
  const std::string document = R"({"message_id":"m9","text":"older frame","timestamp":1,"kind":"message"})";
  {
    auto db = Database::open((directory_ / "index.sqlite3").string(), OpenMode::existing).value();
    std::string frame(ZSTD_compressBound(document.size()), '\0');
    // The simple API writes no checksum, as the engine did.
    frame.resize(ZSTD_compress(frame.data(), frame.size(), document.data(), document.size(), 1));
    ASSERT_EQ(frame[4] & 0x04, 0) << "a checksum";
    auto update = db->prepare("UPDATE docs SET source = ? WHERE id = (SELECT min(id) FROM docs)").value();
    update.bind_blob_view(1, frame);
    ASSERT_EQ(update.step(), SQLITE_DONE);
  }
  store_ = IndexStore::open(directory_.string(), fixture_mapping()).value();
  auto result = store_->search(SearchRequest{"*", 10, 0, std::nullopt});
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_NE(std::find(result->hits.begin(), result->hits.end(), document), result->hits.end());
}

}  // namespace
}  // namespace norvane::search_engine
