#include "search-engine/shard.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <string_view>

#include "search-engine/parallel_jobs.h"
#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

namespace json = boost::json;

namespace {

// Documents as received (compressed); every indexed term in one FTS5 table (contentless, without per-row sizes
// as nothing is ranked); and the values of fast raw fields in one narrow B-tree, which answers the
// message-id lookups (many exact values and their counts) without visiting every FTS5 segment.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS fields(name TEXT PRIMARY KEY, raw_id INTEGER UNIQUE, fts_column INTEGER UNIQUE);
CREATE TABLE IF NOT EXISTS docs(id INTEGER PRIMARY KEY, source NOT NULL);
CREATE TABLE IF NOT EXISTS raw_terms(
  field_id INTEGER NOT NULL, value TEXT NOT NULL, doc_id INTEGER NOT NULL,
  PRIMARY KEY(field_id, value, doc_id)) WITHOUT ROWID;
CREATE VIRTUAL TABLE IF NOT EXISTS terms USING fts5(t0, t1, t2, t3, r, content='', columnsize=0, tokenize='norvane');
CREATE TABLE IF NOT EXISTS common_values(field_id INTEGER NOT NULL, value TEXT NOT NULL, PRIMARY KEY(field_id, value)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS common_values_through(one INTEGER PRIMARY KEY CHECK (one = 1), last_id INTEGER NOT NULL);
)sql";

// `common_values` holds the raw values that every document has (such as the kind that all
// documents share). A query term on one of them is true of every document, so it is left out of
// the FTS5 expression instead of making FTS5 read a posting list as long as the index. The table is
// kept from the first document on; `user_version` 1 says it is, and `common_values_through` names
// the last document it was kept for, so that an index another build has written to since is looked
// at again when opened.
constexpr int kCommonValuesVersion = 1;

// The layout before `terms`: every raw value twice in `raw_terms`, text alone in `fts`. Opening
// such an index moves it to the current layout once, from the stored documents.
constexpr const char* kDropOldLayout = R"sql(
DROP INDEX IF EXISTS raw_terms_by_doc;
DROP INDEX IF EXISTS docs_ids;
DROP TABLE IF EXISTS fts;
DELETE FROM raw_terms;
)sql";

// The number of documents with the FTS5 token `match` (a whole raw term).
Outcome<std::int64_t> count_token(Database& db, const std::string& match) {
  auto stmt = NORVANE_TRY(db.prepare("SELECT count(*) FROM terms WHERE terms MATCH ?"));
  stmt.bind(1, match);
  if (stmt.step() != SQLITE_ROW) return Unexpected(db.failure());
  return stmt.integer(0);
}

}  // namespace

// Each shard has a share of the writer's page cache that one database had before. Its log is
// checkpointed once it holds `kShardLogBytes`, and its file cut back to `kShardLogFileBytes`: a
// file cut back below what a request or two write grows again in the next commits, whose syncs
// then also allocate its blocks and write its size, which made them take about twice as long.
// The first commit after a checkpoint starts the log again and syncs its header before its own
// sync: a log that holds three requests of about 4 MB a shard (not one) pays that twice as seldom.
constexpr std::int64_t kShardCacheKib = 65536 / static_cast<std::int64_t>(kShards);
constexpr std::int64_t kShardLogBytes = 12 << 20;
constexpr std::int64_t kShardLogFileBytes = 24 << 20;

// An older build opens only the first database of an index and would see a part of its documents
// (and add the rest again as new): the first database of several refuses that build's writes with
// a function only this engine defines, which fails the build's opening of the index instead. The
// writers of this engine run no triggers: with one, every insert into `docs` would keep a statement
// journal, which made the first shard write a third as fast as the others.
constexpr const char* kShardsGuard = R"sql(
CREATE TRIGGER IF NOT EXISTS docs_in_shards BEFORE INSERT ON docs
BEGIN SELECT index_in_shards_needs_a_newer_engine(); END;
)sql";

Outcome<std::unique_ptr<Shard>> Shard::open(std::string path, OpenMode mode) {
  auto shard = std::make_unique<Shard>();
  shard->path = std::move(path);
  auto db = NORVANE_TRY(Database::open(shard->path, mode));
  if (sqlite3_db_config(db->get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK) {
    return Unexpected(db->failure());
  }
  // Read before anything is written to it, and again once the writer holds it, just before the
  // schema is made: a database that is to be there already holds the index's tables, in any
  // layout. One that lacks them (emptied, or swapped for another) is damaged, and is not given them
  // as if new, which would have it searched as whole without its documents.
  auto probe = [&](const char* sql, std::string_view name) -> Outcome<bool> {
    auto stmt = NORVANE_TRY(db->prepare(sql));
    stmt.bind(1, name);
    const int rc = stmt.step();
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Unexpected(db->failure());
    return rc == SQLITE_ROW;
  };
  auto read_layout = [&]() -> Outcome<void> {
    constexpr const char* kTable = "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1";
    shard->old_layout = NORVANE_TRY(probe(kTable, "fts"));
    if (mode == OpenMode::existing) {
      for (std::string_view name : {"fields", "docs", "raw_terms", shard->old_layout ? "fts" : "terms"}) {
        if (!NORVANE_TRY(probe(kTable, name))) {
          return internal_error("the database lacks the index's table `" + std::string(name) + "`");
        }
      }
    }
    shard->was_in_shards =
        NORVANE_TRY(probe("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?1", kShardsGuardTrigger));
    return {};
  };
  NORVANE_CHECK(read_layout());
  // SQLite's default pages: the message ids come in no order, so every ingest rewrites a page of
  // `raw_terms` per document once the index is large, and larger pages make that much more to write.
  const std::string settings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-" +
                               std::to_string(kShardCacheKib) + ";";
  NORVANE_CHECK(db->exec(settings.c_str()));
  {
    auto size = NORVANE_TRY(db->prepare("PRAGMA page_size"));
    if (size.step() == SQLITE_ROW && size.integer(0) > 0) shard->page_size = size.integer(0);
  }
  // The log is checkpointed on the shard's checkpoint thread once a request has committed (see
  // checkpoint_if_due), not by the commit that fills it: the hook takes the place of SQLite's
  // automatic checkpoints and only notes the log's size.
  const std::string limit = "PRAGMA journal_size_limit=" + std::to_string(kShardLogFileBytes) + ";";
  NORVANE_CHECK(db->exec(limit.c_str()));
  sqlite3_wal_hook(
      db->get(),
      [](void* self, sqlite3*, const char*, int frames) {
        static_cast<Shard*>(self)->log_frames = frames;
        return SQLITE_OK;
      },
      shard.get());
  NORVANE_CHECK(db->exec("BEGIN IMMEDIATE"));
  auto made = [&]() -> Outcome<void> {
    NORVANE_CHECK(read_layout());
    NORVANE_CHECK(db->exec(kSchema));
    return db->exec("COMMIT");
  }();
  if (!made) {
    (void)db->exec("ROLLBACK");
    return Unexpected(std::move(made).error());
  }
  shard->writer = std::move(db);
  // The database is there now: the writer made it, if it was to be made.
  shard->checkpointer = NORVANE_TRY(Database::open(shard->path, OpenMode::existing));
  NORVANE_CHECK(shard->checkpointer->exec(("PRAGMA synchronous=NORMAL; " + limit).c_str()));
  Database& w = *shard->writer;
  shard->insert_doc = NORVANE_TRY(w.prepare("INSERT INTO docs(id, source) VALUES (?, ?)"));
  shard->insert_term = NORVANE_TRY(w.prepare("INSERT OR IGNORE INTO raw_terms(field_id, value, doc_id) VALUES (?, ?, ?)"));
  shard->insert_text = NORVANE_TRY(w.prepare("INSERT INTO terms(rowid, t0, t1, t2, t3, r) VALUES (?, ?, ?, ?, ?, ?)"));
  shard->insert_common = NORVANE_TRY(w.prepare("INSERT OR IGNORE INTO common_values(field_id, value) VALUES (?, ?)"));
  shard->delete_common = NORVANE_TRY(w.prepare("DELETE FROM common_values WHERE field_id = ? AND value = ?"));
  shard->mark_common = NORVANE_TRY(w.prepare("INSERT OR REPLACE INTO common_values_through(one, last_id) VALUES (1, ?)"));
  return shard;
}

Outcome<void> Shard::guard_shards() { return writer->exec(kShardsGuard); }

void Shard::post(std::function<void()> job) { boost::asio::post(worker, std::move(job)); }

void Shard::post_checkpoint() {
  boost::asio::post(checkpoints, [this] { checkpoint_if_due(); });
}

// Copies the log back into the database once it is large. A search that still reads an older
// snapshot only holds back the pages it may read, and a commit meanwhile adds frames it does not
// copy; the next checkpoint copies them.
void Shard::checkpoint_if_due() {
  int frames = log_frames;
  if (static_cast<std::int64_t>(frames) * page_size < kShardLogBytes) return;
  int logged = 0, copied = 0;
  if (sqlite3_wal_checkpoint_v2(checkpointer->get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logged, &copied) ==
          SQLITE_OK &&
      logged == copied) {
    // Unless a commit has noted a larger log since.
    log_frames.compare_exchange_strong(frames, 0);
  }
}

// Gives the filter of fast values those that `raw_terms` holds; until then lookups read every value
// from `raw_terms`. A failure leaves it so.
void Shard::fill_fast_values() {
  auto all = writer->prepare("SELECT field_id, value FROM raw_terms");
  if (!all) return;
  int rc;
  while ((rc = all->step()) == SQLITE_ROW) fast_values.add(all->integer(0), all->text(1));
  if (rc == SQLITE_DONE) fast_values_filled.store(true, std::memory_order_release);
}

// The shard's state in memory as its database holds it.
Outcome<void> Shard::reload() {
  common_values = NORVANE_TRY(read_common_values(*writer));
  last_id = static_cast<std::int64_t>(NORVANE_TRY(count_rows(*writer, Fragment{"SELECT coalesce(max(id), 0) FROM docs", {}})));
  return {};
}

// A shard whose `common_values` were not kept for every document gets them anew: the raw values of
// its first document that every document has.
Outcome<void> Shard::find_common_values(const IndexSchema& schema) {
  {
    auto version = NORVANE_TRY(writer->prepare("PRAGMA user_version"));
    const bool kept = version.step() == SQLITE_ROW && version.integer(0) >= kCommonValuesVersion;
    version.reset();
    auto through = NORVANE_TRY(writer->prepare(
        "SELECT coalesce((SELECT last_id FROM common_values_through), 0) = coalesce((SELECT max(id) FROM docs), 0)"));
    if (kept && through.step() == SQLITE_ROW && through.integer(0) == 1) return {};
  }
  NORVANE_CHECK(writer->exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) -> Outcome<void> {
    (void)writer->exec("ROLLBACK");
    return Unexpected(std::move(e));
  };
  auto outcome = [&]() -> Outcome<void> {
    NORVANE_CHECK(writer->exec("DELETE FROM common_values"));
    auto first = NORVANE_TRY(writer->prepare("SELECT source FROM docs ORDER BY id LIMIT 1"));
    if (first.step() != SQLITE_ROW) return {};
    const std::string source = NORVANE_TRY(stored_document(first, 0));
    first.reset();
    boost::system::error_code ec;
    json::value document = json::parse(source, ec);
    if (ec || !document.is_object()) return {};
    const std::int64_t all = NORVANE_TRY(count_token(*writer, kAllMatch));
    for (const auto& [key, value] : document.get_object()) {
      auto field = schema.raw_ids.find(key);
      if (field == schema.raw_ids.end() || !value.is_string() || value.get_string().size() >= kMaxTokenBytes) continue;
      const std::string_view text = value.get_string();
      if (text.find_first_of(std::string_view("\xFE\xFF", 2)) != std::string_view::npos) continue;
      if (NORVANE_TRY(count_token(*writer, raw_match(field->second, text, false))) != all) continue;
      insert_common.bind(1, field->second);
      insert_common.bind(2, text);
      NORVANE_CHECK(step_done(insert_common, *writer));
    }
    return {};
  }();
  if (!outcome) return fail(outcome.error());
  if (auto r = writer->exec("INSERT OR REPLACE INTO common_values_through(one, last_id) "
                            "SELECT 1, coalesce(max(id), 0) FROM docs; PRAGMA user_version = 1");
      !r) {
    return fail(r.error());
  }
  return writer->exec("COMMIT");
}

// Keeps `common_values` to the values that the document being written shares with every earlier
// one of the shard; the shard's first document gives the first such values.
Outcome<void> Shard::track_common_values(const IndexSchema& schema, const json::object& document) {
  if (last_id == 0) {
    for (const auto& [key, value] : document) {
      auto field = schema.raw_ids.find(key);
      if (field == schema.raw_ids.end() || !value.is_string() || value.get_string().size() >= kMaxTokenBytes) continue;
      insert_common.bind(1, field->second);
      insert_common.bind_view(2, value.get_string());
      NORVANE_CHECK(step_done(insert_common, *writer));
      common_values.emplace_back(field->second, std::string(value.get_string()));
    }
    return {};
  }
  if (common_values.empty()) return {};
  std::vector<bool>& shared = shared_scratch;
  shared.assign(common_values.size(), false);
  for (const auto& [key, value] : document) {
    if (!value.is_string()) continue;
    auto field = schema.raw_ids.find(key);
    if (field == schema.raw_ids.end()) continue;
    for (std::size_t i = 0; i < common_values.size(); ++i) {
      if (common_values[i].first == field->second && common_values[i].second == value.get_string()) shared[i] = true;
    }
  }
  for (std::size_t i = common_values.size(); i-- > 0;) {
    if (shared[i]) continue;
    const auto& [field_id, common] = common_values[i];
    delete_common.bind(1, field_id);
    delete_common.bind_view(2, common);
    NORVANE_CHECK(step_done(delete_common, *writer));
    common_values.erase(common_values.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return {};
}

// Indexes every stored document again, in one transaction.
Outcome<void> Shard::reindex(const IndexSchema& schema) {
  NORVANE_CHECK(writer->exec("BEGIN IMMEDIATE"));
  // The earlier layout goes in the same transaction as the documents are indexed again: an opening
  // cut short (by a shortage) leaves it whole, to be moved at the next, never an index without terms.
  auto indexed = [&]() -> Outcome<void> {
    NORVANE_CHECK(writer->exec(kDropOldLayout));
    auto all = NORVANE_TRY(writer->prepare("SELECT id, source FROM docs ORDER BY id"));
    int rc;
    while ((rc = all.step()) == SQLITE_ROW) {
      json::monotonic_resource arena;
      boost::system::error_code ec;
      const std::string source = NORVANE_TRY(stored_document(all, 1));
      json::value document = json::parse(source, ec, &arena);
      if (ec || !document.is_object()) continue;
      NORVANE_CHECK(index_document(schema, all.integer(0), document.get_object()));
    }
    if (rc != SQLITE_DONE) return Unexpected(writer->failure());
    all.reset();
    return writer->exec("COMMIT");
  }();
  // The failure is taken before the rollback's own outcome replaces it.
  if (!indexed) (void)writer->exec("ROLLBACK");
  return indexed;
}

// Writes, without committing, the chunks of the request's lines that this shard (number `shard`)
// takes (line i has the id `first_id + i`): each line is checked and written in turn, so that no
// more than one parsed line is held at a time. A shard without documents takes part only to sync a
// log that earlier requests left unsynced.
Outcome<void> Shard::write(const IndexSchema& schema, const std::vector<Line>& lines, LineChunks& chunks,
                           std::size_t shard, std::int64_t first_id, Commit commit) {
  refused_line = 0;
  LineChunks::Range run = chunks.first(shard);
  if (run.first == run.second && !(commit == Commit::wait_for && unsynced)) return {};
  NORVANE_CHECK(writer->exec(commit == Commit::wait_for ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"));
  NORVANE_CHECK(writer->exec("BEGIN IMMEDIATE"));
  in_transaction = true;
  for (; run.first < run.second; run = chunks.take()) {
    for (std::size_t i = run.first; i < run.second; ++i) {
      NORVANE_CHECK(write_line(schema, lines[i], first_id + static_cast<std::int64_t>(i)));
    }
  }
  // Also written when the shard has no documents here, so that its commit syncs the log.
  mark_common.bind(1, last_id);
  return step_done(mark_common, *writer);
}

// Checks one line and writes it as the document `id`.
Outcome<void> Shard::write_line(const IndexSchema& schema, const Line& line, std::int64_t id) {
  refused_line = line.number;
  auto refused = [&](std::string why) {
    return Unexpected(HttpError{400, "line " + std::to_string(line.number) + ": " + why});
  };
  // The line's values live in a buffer kept for every line, spilling to the heap only when large.
  json::monotonic_resource arena(parse_buffer.get(), kParseBufferBytes);
  boost::system::error_code ec;
  json::value value = json::parse(line.text, ec, &arena);
  if (ec) return refused("invalid JSON: " + ec.message());
  if (!value.is_object()) return refused("a document must be a JSON object");
  if (auto checked = check_document(schema.mapping, value.get_object()); !checked) {
    return refused(checked.error().message);
  }
  // The line as received is what is stored: it is not written anew.
  auto packed = NORVANE_TRY(compressor.compress(line.text));
  insert_doc.bind(1, id);
  insert_doc.bind_blob_view(2, packed);
  NORVANE_CHECK(step_done(insert_doc, *writer));
  NORVANE_CHECK(index_document(schema, id, value.get_object()));
  NORVANE_CHECK(track_common_values(schema, value.get_object()));
  last_id = id;
  return {};
}

// Drops the shard's open transaction and what it changed in memory.
void Shard::roll_back() {
  if (!in_transaction) return;
  in_transaction = false;
  (void)writer->exec("ROLLBACK");
  (void)reload();
}

// Writes the terms of the stored document `id`: its text fields and raw values in `terms`, its
// fast raw values also in `raw_terms`.
Outcome<void> Shard::index_document(const IndexSchema& schema, std::int64_t id, const json::object& document) {
  std::string_view columns[kTextColumns];
  std::string& raw = raw_column;
  raw.assign(1, kRawMark);
  raw += kAllToken;
  for (const auto& [key, value] : document) {
    if (!value.is_string()) continue;
    std::string_view text = value.get_string();
    if (auto field = schema.raw_ids.find(key); field != schema.raw_ids.end()) {
      if (text.size() >= kMaxTokenBytes) continue;
      raw += kRawMark;
      append_raw_token(raw, field->second, text);
      if (!schema.fast_ids.contains(field->second)) continue;
      fast_values.add(field->second, text);
      insert_term.bind(1, field->second);
      insert_term.bind_view(2, text);
      insert_term.bind(3, id);
      NORVANE_CHECK(step_done(insert_term, *writer));
    } else if (auto column = schema.fts_columns.find(key); column != schema.fts_columns.end()) {
      columns[column->second] = text;
    }
  }
  insert_text.bind(1, id);
  for (int c = 0; c < kTextColumns; ++c) {
    if (columns[c].data() != nullptr) insert_text.bind_view(2 + c, columns[c]);
  }
  insert_text.bind_view(2 + kTextColumns, raw);
  return step_done(insert_text, *writer);
}

// Counting the matches of common words reads long posting lists: the ids are cut into ranges
// counted at once, the first on the search's own connection and the others on connections of
// their own. A range goes to whichever thread is free first, as a started thread can take
// milliseconds to run on an idle core. Documents are only ever appended, so the ranges up
// to the last id this snapshot holds count the same on any later snapshot. The page's matches are
// every match from its lowest id on, so only the older ids are read again.
Outcome<std::uint64_t> Shard::count_in_parts(Database& reader, const std::string& match,
                                             std::optional<CountHint> hint, const CountingParts& counting) {
  const auto max_id = static_cast<std::int64_t>(
      NORVANE_TRY(count_rows(reader, Fragment{"SELECT coalesce(max(id), 0) FROM docs", {}})));
  std::int64_t last = max_id;
  std::uint64_t counted_already = 0;
  if (hint && hint->lowest_id > 0 && hint->lowest_id <= last) {
    counted_already = hint->matches;
    last = hint->lowest_id - 1;
    if (last == 0) return counted_already;
  }
  std::int64_t parts = std::max<std::int64_t>(1, std::min(counting.most, last / counting.min_documents));
  // Few matches are counted at once on one connection: more would only add the cost of starting.
  // Their number is guessed from how far back the page had to go.
  if (counted_already > 0) {
    const double guess = static_cast<double>(counted_already) * static_cast<double>(last) /
                         static_cast<double>(max_id - hint->lowest_id + 1);
    if (guess < counting.min_matches * static_cast<double>(parts)) parts = 1;
  }
  std::vector<Outcome<std::uint64_t>> counts(static_cast<std::size_t>(parts), std::uint64_t{0});
  auto count_part = [&](std::int64_t part) -> Outcome<std::uint64_t> {
    const std::pair<std::int64_t, std::int64_t> ids{last * part / parts + 1, last * (part + 1) / parts};
    if (part == 0) return count_fts_matches(reader, match, ids);
    auto own = NORVANE_TRY(take_reader(Reading::postings));
    NORVANE_CHECK(own->exec("BEGIN"));
    auto counted = count_fts_matches(*own, match, ids);
    if (own->exec("COMMIT")) give_back(std::move(own), Reading::postings);
    return counted;
  };
  run_on_new_threads(static_cast<std::size_t>(parts), [&](std::size_t part) {
    counts[part] = count_part(static_cast<std::int64_t>(part));
  });
  std::uint64_t total = counted_already;
  for (auto& count : counts) total += NORVANE_TRY(std::move(count));
  return total;
}

Outcome<std::unique_ptr<Database>> Shard::take_reader(Reading reading) {
  auto& pool = readers[static_cast<int>(reading)];
  {
    std::lock_guard lock(readers_mutex);
    if (!pool.empty()) {
      auto reader = std::move(pool.back());
      pool.pop_back();
      return reader;
    }
  }
  // Read, not mapped: every page a reader's map touched counted towards the engine's resident
  // memory for as long as the reader was kept (about 1 GB after a burst of searches on a million
  // messages), while a read page stays in the system's page cache, which is given back when needed.
  return Database::open(path, OpenMode::existing);
}

void Shard::close_readers() {
  std::vector<std::unique_ptr<Database>> closing[2];
  {
    std::lock_guard lock(readers_mutex);
    closing[0].swap(readers[0]);
    closing[1].swap(readers[1]);
  }
}

void Shard::give_back(std::unique_ptr<Database> reader, Reading reading) {
  std::lock_guard lock(readers_mutex);
  auto& pool = readers[static_cast<int>(reading)];
  if (pool.size() < 16) pool.push_back(std::move(reader));
}

// One shard's part of a search, on one read transaction (one snapshot) of that shard, which stays

Outcome<CommonValues> read_common_values(Database& db) {
  auto stmt = NORVANE_TRY(db.reuse("SELECT field_id, value FROM common_values"));
  CommonValues values;
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) values.emplace_back(stmt->integer(0), std::string(stmt->text(1)));
  if (rc != SQLITE_DONE) return Unexpected(db.failure());
  return values;
}

}  // namespace norvane::search_engine
