#include "search-engine/index_store.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unordered_map>
#include <variant>

#include "search-engine/query.h"
#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

namespace json = boost::json;

namespace {

// Default-tokenized text fields live in these FTS5 columns.
constexpr int kTextColumns = 4;

// Raw values share the FTS5 column `r`, each as one token "<field id>:<value>"; every document
// also holds the token "*", so that `*` and NOT can be answered from the same index. The column's
// text starts with, and separates its tokens by, a byte that never occurs in UTF-8 (see
// sqlite.cc); NUL, which FTS5 query strings cannot carry, is written as another such byte.
constexpr char kRawMark = '\xFF';
constexpr char kRawNul = '\xFE';
constexpr std::string_view kAllToken = "*";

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

// The write-ahead log is checkpointed, and cut back, at this size.
constexpr std::int64_t kLogBytes = 64 << 20;

// The layout before `terms`: every raw value twice in `raw_terms`, text alone in `fts`. Opening
// such an index moves it to the current layout once, from the stored documents.
constexpr const char* kDropOldLayout = R"sql(
DROP INDEX IF EXISTS raw_terms_by_doc;
DROP INDEX IF EXISTS docs_ids;
DROP TABLE IF EXISTS fts;
DELETE FROM raw_terms;
)sql";

using Param = std::variant<std::string, std::int64_t>;

struct Fragment {
  std::string sql;
  std::vector<Param> params;

  Fragment& append(std::string_view text) {
    sql += text;
    return *this;
  }
  Fragment& bind(Param p) {
    sql += '?';
    params.push_back(std::move(p));
    return *this;
  }
};

void bind_all(Statement& stmt, const std::vector<Param>& params, int first = 1) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    int index = first + static_cast<int>(i);
    std::visit([&](const auto& p) { stmt.bind(index, p); }, params[i]);
  }
}

// `text` as an FTS5 string literal.
std::string fts_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

void append_raw_token(std::string& out, std::int64_t field_id, std::string_view value) {
  out += std::to_string(field_id);
  out += ':';
  for (char c : value) out += c == '\0' ? kRawNul : c;
}

// A raw term in the FTS5 query syntax.
std::string raw_match(std::int64_t field_id, std::string_view value, bool prefix) {
  std::string token(1, kRawMark);
  append_raw_token(token, field_id, value);
  std::string out = "r : " + fts_string(token);
  if (prefix) out += " *";
  return out;
}

const std::string kAllMatch = "r : " + fts_string(std::string(1, kRawMark) + std::string(kAllToken));

// A phrase in the FTS5 query syntax: the tokens, each already free of quotes and spaces.
std::optional<std::string> fts_phrase(int column, std::string_view value, bool prefix) {
  std::string phrase;
  tokenize(value, [&](std::string_view token, std::size_t, std::size_t) {
    if (!phrase.empty()) phrase += ' ';
    phrase += token;
    return true;
  });
  if (phrase.empty()) return std::nullopt;
  std::string out = "t";
  out += std::to_string(column);
  out += " : \"";
  out += phrase;
  out += prefix ? "\" *" : "\"";
  return out;
}

// A query, or a part of one, as an FTS5 expression over `terms`.
struct Match {
  enum class Kind { never, always, expression };
  Kind kind = Kind::never;
  std::string expression;

  static Match never() { return {Kind::never, {}}; }
  static Match always() { return {Kind::always, {}}; }
  static Match of(std::string expression) { return {Kind::expression, std::move(expression)}; }
};

struct Compiler {
  const DocMapping& mapping;
  const std::map<std::string, std::int64_t>& raw_ids;
  const std::map<std::string, int>& fts_columns;
  const CommonValues& common_values;

  Outcome<const FieldMapping*> text_field(const std::string& name) const {
    const FieldMapping* field = mapping.find(name);
    if (field == nullptr) return bad_request("field does not exist: `" + name + "`");
    if (field->type != FieldMapping::Type::text) {
      return bad_request("field `" + name + "` is not a text field; this engine searches text fields only");
    }
    if (!field->indexed) return bad_request("field `" + name + "` is not indexed");
    return field;
  }

  Outcome<Match> field_term(const std::string& name, const QueryNode& node) const {
    const FieldMapping* field = NORVANE_TRY(text_field(name));
    if (field->tokenizer == FieldMapping::Tokenizer::raw) {
      // Raw values of 255 bytes or more are not indexed, so they never match.
      if (node.value.size() >= kMaxTokenBytes) return Match::never();
      // Stored values are UTF-8, which never holds the bytes that frame and stand for raw tokens:
      // a value with them matches nothing (and must not reach FTS5 as several tokens).
      if (node.value.find_first_of(std::string_view("\xFE\xFF", 2)) != std::string::npos) return Match::never();
      const std::int64_t id = raw_ids.at(name);
      if (!node.prefix && std::find(common_values.begin(), common_values.end(), std::pair{id, node.value}) !=
                              common_values.end()) {
        return Match::always();
      }
      return Match::of(raw_match(id, node.value, node.prefix));
    }
    auto phrase = fts_phrase(fts_columns.at(name), node.value, node.prefix);
    return phrase ? Match::of(std::move(*phrase)) : Match::never();
  }

  // Parts joined by AND (`all_of`) or OR; nothing and everything absorb as they do in logic.
  static Match combine(std::vector<Match> parts, bool all_of) {
    std::string out;
    std::size_t kept = 0;
    for (auto& part : parts) {
      if (part.kind == (all_of ? Match::Kind::never : Match::Kind::always)) return part;
      if (part.kind != Match::Kind::expression) continue;
      if (kept++ > 0) out += all_of ? " AND " : " OR ";
      out += "(" + part.expression + ")";
    }
    if (kept == 0) return all_of ? Match::always() : Match::never();
    return Match::of(std::move(out));
  }

  Outcome<Match> compile(const QueryNode& node) const {
    switch (node.kind) {
      case QueryNode::Kind::all:
        return Match::always();
      case QueryNode::Kind::term: {
        if (!node.field.empty()) return field_term(node.field, node);
        if (mapping.default_search_fields.empty()) {
          return bad_request("the query names no field and the index has no default search fields");
        }
        std::vector<Match> any;
        for (const auto& name : mapping.default_search_fields) any.push_back(NORVANE_TRY(field_term(name, node)));
        return combine(std::move(any), false);
      }
      case QueryNode::Kind::negation: {
        // NOT NOT x is x.
        const QueryNode& operand = node.children.front();
        if (operand.kind == QueryNode::Kind::negation) return compile(operand.children.front());
        Match inner = NORVANE_TRY(compile(operand));
        if (inner.kind != Match::Kind::expression) {
          return inner.kind == Match::Kind::never ? Match::always() : Match::never();
        }
        return Match::of(kAllMatch + " NOT (" + inner.expression + ")");
      }
      case QueryNode::Kind::conjunction: {
        // FTS5's NOT takes two operands: `a AND NOT b` becomes `a NOT b`.
        std::vector<Match> positive, negative;
        for (const auto& child : node.children) {
          const QueryNode* operand = &child;
          bool negated = false;
          while (operand->kind == QueryNode::Kind::negation) {
            operand = &operand->children.front();
            negated = !negated;
          }
          Match part = NORVANE_TRY(compile(*operand));
          if (negated && part.kind != Match::Kind::expression) {
            part = part.kind == Match::Kind::never ? Match::always() : Match::never();
          } else if (negated) {
            negative.push_back(std::move(part));
            continue;
          }
          positive.push_back(std::move(part));
        }
        Match out = combine(std::move(positive), true);
        if (out.kind == Match::Kind::never || negative.empty()) return out;
        std::string expression = out.kind == Match::Kind::always ? kAllMatch : out.expression;
        for (const auto& part : negative) expression = "(" + expression + ") NOT (" + part.expression + ")";
        return Match::of(std::move(expression));
      }
      case QueryNode::Kind::disjunction: {
        std::vector<Match> any;
        for (const auto& child : node.children) any.push_back(NORVANE_TRY(compile(child)));
        return combine(std::move(any), false);
      }
    }
    return bad_request("unsupported query");
  }

  // Exact values of one fast raw field, when the whole query is just those (the message-id lookup:
  // up to 64 of them): answered from `raw_terms` alone.
  std::optional<std::pair<std::int64_t, std::vector<std::string>>> fast_values(const QueryNode& query) const {
    std::vector<const QueryNode*> terms;
    if (query.kind == QueryNode::Kind::disjunction) {
      for (const auto& child : query.children) terms.push_back(&child);
    } else {
      terms.push_back(&query);
    }
    std::optional<std::pair<std::int64_t, std::vector<std::string>>> out;
    for (const QueryNode* term : terms) {
      if (term->kind != QueryNode::Kind::term || term->prefix || term->field.empty() ||
          term->value.size() >= kMaxTokenBytes) {
        return std::nullopt;
      }
      const FieldMapping* field = mapping.find(term->field);
      if (field == nullptr || field->type != FieldMapping::Type::text || !field->indexed || !field->fast ||
          field->tokenizer != FieldMapping::Tokenizer::raw) {
        return std::nullopt;
      }
      std::int64_t id = raw_ids.at(term->field);
      if (!out) out.emplace(id, std::vector<std::string>{});
      if (out->first != id) return std::nullopt;
      out->second.push_back(term->value);
    }
    return out;
  }
};

Outcome<void> step_done(Statement& stmt, Database& db) {
  int rc = stmt.step();
  stmt.reset();
  if (rc != SQLITE_DONE) return internal_error("SQLite: " + db.last_error());
  return {};
}

// SQLite's parsers (its own and FTS5's) have a fixed stack, which a deeply nested query can
// exhaust before the query parser's own depth limit: a refusal of the query, not a failure.
HttpError query_failure(std::string sqlite_message) {
  if (sqlite_message.find("parser stack overflow") != std::string::npos) {
    return HttpError{400, "the query is nested too deeply for this engine"};
  }
  return HttpError{500, "SQLite: " + sqlite_message};
}

Outcome<Statement> prepare_query(Database& reader, const Fragment& sql) {
  auto stmt = reader.prepare(sql.sql);
  if (!stmt) return Unexpected(query_failure(reader.last_error()));
  bind_all(*stmt, sql.params);
  return stmt;
}

// One search as SQL: the ids of the matching documents (column `id`), in no particular order.
struct QueryPlan {
  bool never = false;
  bool all = false;
  std::optional<std::string> match;  // an FTS5 expression over `terms`
  std::optional<std::pair<std::int64_t, std::vector<std::string>>> fast;  // exact values in `raw_terms`

  Fragment ids() const {
    Fragment out;
    if (all) return out.append("SELECT id FROM docs");
    if (fast) return fast_rows("SELECT doc_id AS id");
    return out.append("SELECT rowid AS id FROM terms WHERE terms MATCH ").bind(*match);
  }

  Fragment fast_rows(std::string_view select) const {
    Fragment out;
    out.append(select).append(" FROM raw_terms WHERE field_id = ").bind(fast->first).append(" AND value IN (");
    for (std::size_t i = 0; i < fast->second.size(); ++i) {
      if (i > 0) out.append(", ");
      out.bind(fast->second[i]);
    }
    return out.append(")");
  }
};

Outcome<QueryPlan> plan_query(const Compiler& compiler, const QueryNode& query) {
  QueryPlan plan;
  Match match = NORVANE_TRY(compiler.compile(query));
  if (match.kind == Match::Kind::never) {
    plan.never = true;
  } else if (match.kind == Match::Kind::always) {
    plan.all = true;
  } else if ((plan.fast = compiler.fast_values(query))) {
    // A value appears once per document, so the rows of distinct values are distinct documents.
    std::sort(plan.fast->second.begin(), plan.fast->second.end());
    plan.fast->second.erase(std::unique(plan.fast->second.begin(), plan.fast->second.end()), plan.fast->second.end());
  } else {
    plan.match = std::move(match.expression);
  }
  return plan;
}

Fragment& bind_count(Fragment& sql, std::uint64_t n) {
  return sql.bind(static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)));
}

struct Page {
  std::vector<std::string> hits;
  std::int64_t lowest_id = 0;  // of the last hit
};

// One page of hits, newest document first: the order Quickwit gives when no sort is asked for,
// which lets the page stop at its last hit instead of ranking every match. FTS5 hands its rows out
// in descending rowid order itself.
Outcome<Page> read_page(Database& reader, const QueryPlan& plan, std::uint64_t max_hits, std::uint64_t start_offset) {
  Fragment sql;
  if (plan.all) {
    sql.append("SELECT source, id FROM docs ORDER BY id DESC LIMIT ");
    bind_count(sql, max_hits).append(" OFFSET ");
    bind_count(sql, start_offset);
  } else {
    Fragment ids = plan.ids();
    sql.append("SELECT x.source, p.id FROM (").append(ids.sql).append(" ORDER BY id DESC LIMIT ");
    sql.params = std::move(ids.params);
    bind_count(sql, max_hits).append(" OFFSET ");
    bind_count(sql, start_offset).append(") p JOIN docs x ON x.id = p.id ORDER BY p.id DESC");
  }
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  Page page;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    page.hits.push_back(NORVANE_TRY(stored_document(stmt, 0)));
    page.lowest_id = stmt.integer(1);
  }
  if (rc != SQLITE_DONE) return Unexpected(query_failure(reader.last_error()));
  return page;
}

Outcome<std::uint64_t> count_rows(Database& reader, const Fragment& sql) {
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  if (stmt.step() != SQLITE_ROW) return Unexpected(query_failure(reader.last_error()));
  return static_cast<std::uint64_t>(stmt.integer(0));
}

// The documents with an id in `ids` that match the FTS5 expression `match`, counted without
// reading documents or ranking anything.
Outcome<std::uint64_t> count_fts_matches(Database& reader, const std::string& match,
                                         std::pair<std::int64_t, std::int64_t> ids) {
  Fragment sql;
  sql.append("SELECT count(*) FROM terms WHERE terms MATCH ").bind(match);
  sql.append(" AND rowid BETWEEN ").bind(ids.first).append(" AND ").bind(ids.second);
  return count_rows(reader, sql);
}

// The documents with the looked-up values of a fast field: a value appears once per document.
Outcome<std::uint64_t> count_fast_matches(Database& reader, const QueryPlan& plan) {
  return count_rows(reader, plan.fast_rows("SELECT count(*)"));
}

struct Terms {
  std::vector<TermsBucket> buckets;
  std::uint64_t sum_other_doc_count = 0;
};

// The `size` most frequent values of a raw field among the matches, most frequent first: counted
// in `raw_terms` when the query is a lookup of the same field's values, otherwise read from the
// matching documents.
Outcome<Terms> aggregate_terms(Database& reader, const QueryPlan& plan, const std::string& field,
                               std::int64_t field_id, std::uint64_t size) {
  std::unordered_map<std::string, std::uint64_t> counts;
  int rc;
  if (plan.fast && plan.fast->first == field_id) {
    Fragment sql = plan.fast_rows("SELECT value, count(*)");
    sql.append(" GROUP BY value");
    auto stmt = NORVANE_TRY(prepare_query(reader, sql));
    while ((rc = stmt.step()) == SQLITE_ROW) counts[std::string(stmt.text(0))] += static_cast<std::uint64_t>(stmt.integer(1));
    if (rc != SQLITE_DONE) return Unexpected(query_failure(reader.last_error()));
  } else {
    Fragment ids = plan.ids();
    Fragment sql;
    sql.append("SELECT x.source FROM (").append(ids.sql).append(") m JOIN docs x ON x.id = m.id");
    sql.params = std::move(ids.params);
    auto stmt = NORVANE_TRY(prepare_query(reader, sql));
    json::monotonic_resource arena;
    while ((rc = stmt.step()) == SQLITE_ROW) {
      boost::system::error_code ec;
      const std::string source = NORVANE_TRY(stored_document(stmt, 0));
      json::value document = json::parse(source, ec, &arena);
      if (ec || !document.is_object()) continue;
      const json::value* value = document.get_object().if_contains(field);
      if (value == nullptr || !value->is_string() || value->get_string().size() >= kMaxTokenBytes) continue;
      ++counts[std::string(value->get_string())];
    }
    if (rc != SQLITE_DONE) return Unexpected(query_failure(reader.last_error()));
  }
  Terms terms;
  std::uint64_t total = 0;
  for (auto& [key, count] : counts) {
    terms.buckets.push_back(TermsBucket{key, count});
    total += count;
  }
  std::sort(terms.buckets.begin(), terms.buckets.end(), [](const auto& a, const auto& b) {
    return a.doc_count != b.doc_count ? a.doc_count > b.doc_count : a.key < b.key;
  });
  if (terms.buckets.size() > size) terms.buckets.resize(size);
  for (const auto& bucket : terms.buckets) total -= bucket.doc_count;
  terms.sum_other_doc_count = total;
  return terms;
}

Outcome<CommonValues> read_common_values(Database& db) {
  auto stmt = NORVANE_TRY(db.prepare("SELECT field_id, value FROM common_values"));
  CommonValues values;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) values.emplace_back(stmt.integer(0), std::string(stmt.text(1)));
  if (rc != SQLITE_DONE) return internal_error("SQLite: " + db.last_error());
  return values;
}

// The number of documents with the FTS5 token `match` (a whole raw term).
Outcome<std::int64_t> count_token(Database& db, const std::string& match) {
  auto stmt = NORVANE_TRY(db.prepare("SELECT count(*) FROM terms WHERE terms MATCH ?"));
  stmt.bind(1, match);
  if (stmt.step() != SQLITE_ROW) return internal_error("SQLite: " + db.last_error());
  return stmt.integer(0);
}

}  // namespace

IndexStore::IndexStore(std::string path, std::unique_ptr<Database> writer)
    : path_(std::move(path)), writer_(std::move(writer)) {}

IndexStore::~IndexStore() = default;

Outcome<std::unique_ptr<IndexStore>> IndexStore::open(const std::string& directory, DocMapping mapping) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return internal_error("could not create the index directory " + directory + ": " + ec.message());
  std::string path = (std::filesystem::path(directory) / "index.sqlite3").string();
  auto db = NORVANE_TRY(Database::open(path));
  bool created = false;
  {
    auto pages = NORVANE_TRY(db->prepare("PRAGMA page_count"));
    created = pages.step() == SQLITE_ROW && pages.integer(0) == 0;
  }
  // Larger pages for a new database: fewer B-tree levels and page writes per ingest, and FTS5
  // segment leaves that fit them. The page size of an existing database cannot change in WAL mode.
  if (created) NORVANE_CHECK(db->exec("PRAGMA page_size=16384"));
  NORVANE_CHECK(db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;"));
  // Checkpoint every 64 MiB of log rather than every 4 MiB: a page written by several ingests in
  // a row is copied back once, and the log is cut back to that size after a checkpoint.
  std::int64_t page_size = 4096;
  {
    auto size = NORVANE_TRY(db->prepare("PRAGMA page_size"));
    if (size.step() == SQLITE_ROW && size.integer(0) > 0) page_size = size.integer(0);
  }
  const std::string checkpoints = "PRAGMA wal_autocheckpoint=" + std::to_string(kLogBytes / page_size) +
                                  "; PRAGMA journal_size_limit=" + std::to_string(kLogBytes) + ";";
  NORVANE_CHECK(db->exec(checkpoints.c_str()));
  bool old_layout = false;
  {
    auto probe = NORVANE_TRY(db->prepare("SELECT 1 FROM sqlite_master WHERE name = 'fts'"));
    old_layout = probe.step() == SQLITE_ROW;
  }
  NORVANE_CHECK(db->exec("BEGIN IMMEDIATE"));
  if (old_layout) NORVANE_CHECK(db->exec(kDropOldLayout));
  NORVANE_CHECK(db->exec(kSchema));
  if (created) NORVANE_CHECK(db->exec("INSERT INTO terms(terms, rank) VALUES ('pgsz', 16000)"));
  NORVANE_CHECK(db->exec("COMMIT"));
  std::unique_ptr<IndexStore> store(new IndexStore(path, std::move(db)));
  store->insert_doc_ = NORVANE_TRY(store->writer_->prepare("INSERT INTO docs(source) VALUES (?)"));
  store->insert_term_ = NORVANE_TRY(store->writer_->prepare("INSERT OR IGNORE INTO raw_terms(field_id, value, doc_id) VALUES (?, ?, ?)"));
  store->insert_text_ = NORVANE_TRY(store->writer_->prepare("INSERT INTO terms(rowid, t0, t1, t2, t3, r) VALUES (?, ?, ?, ?, ?, ?)"));
  store->insert_common_ = NORVANE_TRY(store->writer_->prepare("INSERT OR IGNORE INTO common_values(field_id, value) VALUES (?, ?)"));
  store->delete_common_ = NORVANE_TRY(store->writer_->prepare("DELETE FROM common_values WHERE field_id = ? AND value = ?"));
  store->mark_common_ = NORVANE_TRY(store->writer_->prepare("INSERT OR REPLACE INTO common_values_through(one, last_id) VALUES (1, ?)"));
  NORVANE_CHECK(store->assign_fields(std::move(mapping)));
  if (old_layout) NORVANE_CHECK(store->reindex());
  NORVANE_CHECK(store->find_common_values());
  store->common_values_ = NORVANE_TRY(read_common_values(*store->writer_));
  return store;
}

// An index whose `common_values` were not kept for every document gets them anew: the raw values
// of its first document that every document has.
Outcome<void> IndexStore::find_common_values() {
  std::lock_guard lock(write_mutex_);
  {
    auto version = NORVANE_TRY(writer_->prepare("PRAGMA user_version"));
    const bool kept = version.step() == SQLITE_ROW && version.integer(0) >= kCommonValuesVersion;
    version.reset();
    auto through = NORVANE_TRY(writer_->prepare(
        "SELECT coalesce((SELECT last_id FROM common_values_through), 0) = coalesce((SELECT max(id) FROM docs), 0)"));
    if (kept && through.step() == SQLITE_ROW && through.integer(0) == 1) return {};
  }
  NORVANE_CHECK(writer_->exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) -> Outcome<void> {
    (void)writer_->exec("ROLLBACK");
    return Unexpected(std::move(e));
  };
  auto outcome = [&]() -> Outcome<void> {
    NORVANE_CHECK(writer_->exec("DELETE FROM common_values"));
    auto first = NORVANE_TRY(writer_->prepare("SELECT source FROM docs ORDER BY id LIMIT 1"));
    if (first.step() != SQLITE_ROW) return {};
    const std::string source = NORVANE_TRY(stored_document(first, 0));
    first.reset();
    boost::system::error_code ec;
    json::value document = json::parse(source, ec);
    if (ec || !document.is_object()) return {};
    const std::int64_t all = NORVANE_TRY(count_token(*writer_, kAllMatch));
    for (const auto& [key, value] : document.get_object()) {
      auto field = schema_->raw_ids.find(key);
      if (field == schema_->raw_ids.end() || !value.is_string() || value.get_string().size() >= kMaxTokenBytes) continue;
      const std::string_view text = value.get_string();
      if (text.find_first_of(std::string_view("\xFE\xFF", 2)) != std::string_view::npos) continue;
      if (NORVANE_TRY(count_token(*writer_, raw_match(field->second, text, false))) != all) continue;
      insert_common_.bind(1, field->second);
      insert_common_.bind(2, text);
      NORVANE_CHECK(step_done(insert_common_, *writer_));
    }
    return {};
  }();
  if (!outcome) return fail(outcome.error());
  if (auto r = writer_->exec("INSERT OR REPLACE INTO common_values_through(one, last_id) "
                             "SELECT 1, coalesce(max(id), 0) FROM docs; PRAGMA user_version = 1");
      !r) {
    return fail(r.error());
  }
  return writer_->exec("COMMIT");
}

// Keeps `common_values` to the values that document `id` shares with every earlier one; the first
// document of the index gives the first such values.
Outcome<void> IndexStore::track_common_values(const Schema& schema, std::int64_t id, const json::object& document) {
  if (id == 1) {
    for (const auto& [key, value] : document) {
      auto field = schema.raw_ids.find(key);
      if (field == schema.raw_ids.end() || !value.is_string() || value.get_string().size() >= kMaxTokenBytes) continue;
      insert_common_.bind(1, field->second);
      insert_common_.bind_view(2, value.get_string());
      NORVANE_CHECK(step_done(insert_common_, *writer_));
      common_values_.emplace_back(field->second, std::string(value.get_string()));
    }
    return {};
  }
  if (common_values_.empty()) return {};
  std::vector<bool>& shared = shared_scratch_;
  shared.assign(common_values_.size(), false);
  for (const auto& [key, value] : document) {
    if (!value.is_string()) continue;
    auto field = schema.raw_ids.find(key);
    if (field == schema.raw_ids.end()) continue;
    for (std::size_t i = 0; i < common_values_.size(); ++i) {
      if (common_values_[i].first == field->second && common_values_[i].second == value.get_string()) shared[i] = true;
    }
  }
  for (std::size_t i = common_values_.size(); i-- > 0;) {
    if (shared[i]) continue;
    const auto& [field_id, common] = common_values_[i];
    delete_common_.bind(1, field_id);
    delete_common_.bind_view(2, common);
    NORVANE_CHECK(step_done(delete_common_, *writer_));
    common_values_.erase(common_values_.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return {};
}

// Indexes every stored document again, in one transaction.
Outcome<void> IndexStore::reindex() {
  std::lock_guard lock(write_mutex_);
  auto all = NORVANE_TRY(writer_->prepare("SELECT id, source FROM docs ORDER BY id"));
  NORVANE_CHECK(writer_->exec("BEGIN IMMEDIATE"));
  int rc;
  while ((rc = all.step()) == SQLITE_ROW) {
    json::monotonic_resource arena;
    boost::system::error_code ec;
    auto source = stored_document(all, 1);
    if (!source) {
      (void)writer_->exec("ROLLBACK");
      return Unexpected(source.error());
    }
    json::value document = json::parse(*source, ec, &arena);
    if (ec || !document.is_object()) continue;
    if (auto r = index_document(*schema_, all.integer(0), document.get_object()); !r) {
      (void)writer_->exec("ROLLBACK");
      return r;
    }
  }
  all.reset();
  if (rc != SQLITE_DONE) {
    (void)writer_->exec("ROLLBACK");
    return internal_error("SQLite: " + writer_->last_error());
  }
  return writer_->exec("COMMIT");
}

Outcome<void> IndexStore::update_mapping(DocMapping mapping) {
  std::lock_guard lock(write_mutex_);
  return assign_fields(std::move(mapping));
}

// Gives every field a stable place: raw fields an id in `raw_terms`, default-tokenized fields an
// FTS5 column. Places survive restarts and mapping updates.
Outcome<void> IndexStore::assign_fields(DocMapping mapping) {
  auto schema = std::make_shared<Schema>();
  auto select = NORVANE_TRY(writer_->prepare("SELECT raw_id, fts_column FROM fields WHERE name = ?"));
  auto upsert = NORVANE_TRY(writer_->prepare(
      "INSERT INTO fields(name, raw_id, fts_column) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(name) DO UPDATE SET raw_id = coalesce(raw_id, ?2), fts_column = coalesce(fts_column, ?3)"));
  auto next_raw = NORVANE_TRY(writer_->prepare("SELECT coalesce(max(raw_id), 0) + 1 FROM fields"));
  auto used_columns = NORVANE_TRY(writer_->prepare("SELECT fts_column FROM fields WHERE fts_column IS NOT NULL"));
  NORVANE_CHECK(writer_->exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) -> Outcome<void> {
    (void)writer_->exec("ROLLBACK");
    return Unexpected(std::move(e));
  };
  for (const auto& field : mapping.fields) {
    if (field.type != FieldMapping::Type::text || !field.indexed) continue;
    select.bind(1, field.name);
    std::optional<std::int64_t> raw_id;
    std::optional<int> column;
    if (select.step() == SQLITE_ROW) {
      if (sqlite3_column_type(select.get(), 0) != SQLITE_NULL) raw_id = select.integer(0);
      if (sqlite3_column_type(select.get(), 1) != SQLITE_NULL) column = static_cast<int>(select.integer(1));
    }
    select.reset();
    if (field.tokenizer == FieldMapping::Tokenizer::raw && !raw_id) {
      next_raw.step();
      raw_id = next_raw.integer(0);
      next_raw.reset();
    }
    if (field.tokenizer == FieldMapping::Tokenizer::text && !column) {
      std::vector<bool> used(kTextColumns, false);
      while (used_columns.step() == SQLITE_ROW) used.at(static_cast<std::size_t>(used_columns.integer(0))) = true;
      used_columns.reset();
      auto free = std::find(used.begin(), used.end(), false);
      if (free == used.end()) {
        return fail(HttpError{400, "this engine supports at most 4 fields with the default tokenizer"});
      }
      column = static_cast<int>(free - used.begin());
    }
    upsert.bind(1, field.name);
    if (raw_id) upsert.bind(2, *raw_id);
    if (column) upsert.bind(3, static_cast<std::int64_t>(*column));
    if (auto r = step_done(upsert, *writer_); !r) return fail(r.error());
    if (field.tokenizer == FieldMapping::Tokenizer::raw) {
      schema->raw_ids[field.name] = *raw_id;
      if (field.fast) schema->fast_ids.insert(*raw_id);
    } else {
      schema->fts_columns[field.name] = *column;
    }
  }
  NORVANE_CHECK(writer_->exec("COMMIT"));
  schema->mapping = std::move(mapping);
  std::unique_lock lock(schema_mutex_);
  schema_ = std::move(schema);
  return {};
}

Outcome<std::uint64_t> IndexStore::ingest(std::string_view ndjson, Commit commit) {
  std::shared_ptr<const Schema> schema;
  {
    std::shared_lock lock(schema_mutex_);
    schema = schema_;
  }
  // Each line is checked and written in turn, inside one transaction that a refused line rolls
  // back: nothing of a refused request stays, and no more than one parsed line is held at a time.
  std::lock_guard lock(write_mutex_);
  NORVANE_CHECK(writer_->exec(commit == Commit::wait_for ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"));
  NORVANE_CHECK(writer_->exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) -> Outcome<std::uint64_t> {
    (void)writer_->exec("ROLLBACK");
    // The values dropped or added by the refused request are back as they were.
    if (auto kept = read_common_values(*writer_)) common_values_ = std::move(kept).value();
    return Unexpected(std::move(e));
  };
  std::uint64_t count = 0;
  std::int64_t last_id = 0;
  std::size_t line_number = 0;
  while (!ndjson.empty()) {
    std::size_t end = ndjson.find('\n');
    std::string_view line = ndjson.substr(0, end);
    ndjson = end == std::string_view::npos ? std::string_view() : ndjson.substr(end + 1);
    ++line_number;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    auto refused = [&](std::string why) { return fail(HttpError{400, "line " + std::to_string(line_number) + ": " + why}); };
    // The line's values live in a buffer kept for every line, spilling to the heap only when large.
    json::monotonic_resource arena(parse_buffer_.get(), kParseBufferBytes);
    boost::system::error_code ec;
    json::value value = json::parse(line, ec, &arena);
    if (ec) return refused("invalid JSON: " + ec.message());
    if (!value.is_object()) return refused("a document must be a JSON object");
    if (auto checked = check_document(schema->mapping, value.get_object()); !checked) {
      return refused(checked.error().message);
    }
    // The line as received is what is stored: it is not written anew.
    auto packed = compressor_.compress(line);
    if (!packed) return fail(packed.error());
    insert_doc_.bind_blob_view(1, *packed);
    if (auto r = step_done(insert_doc_, *writer_); !r) return fail(r.error());
    const std::int64_t id = sqlite3_last_insert_rowid(writer_->get());
    last_id = id;
    if (auto r = index_document(*schema, id, value.get_object()); !r) return fail(r.error());
    if (auto r = track_common_values(*schema, id, value.get_object()); !r) return fail(r.error());
    ++count;
  }
  if (count > 0) {
    mark_common_.bind(1, last_id);
    if (auto r = step_done(mark_common_, *writer_); !r) return fail(r.error());
  }
  if (auto r = writer_->exec("COMMIT"); !r) return fail(r.error());
  return count;
}

// Writes the terms of the stored document `id`: its text fields and raw values in `terms`, its
// fast raw values also in `raw_terms`.
Outcome<void> IndexStore::index_document(const Schema& schema, std::int64_t id, const json::object& document) {
  std::string_view columns[kTextColumns];
  std::string& raw = raw_column_;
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
      insert_term_.bind(1, field->second);
      insert_term_.bind_view(2, text);
      insert_term_.bind(3, id);
      NORVANE_CHECK(step_done(insert_term_, *writer_));
    } else if (auto column = schema.fts_columns.find(key); column != schema.fts_columns.end()) {
      columns[column->second] = text;
    }
  }
  insert_text_.bind(1, id);
  for (int c = 0; c < kTextColumns; ++c) {
    if (columns[c].data() != nullptr) insert_text_.bind_view(2 + c, columns[c]);
  }
  insert_text_.bind_view(2 + kTextColumns, raw);
  return step_done(insert_text_, *writer_);
}

// Counting the matches of common words reads long posting lists: the ids are cut into ranges
// counted at once on connections of their own. Documents are only ever appended, so the ranges up
// to the last id this snapshot holds count the same on any later snapshot.
Outcome<std::uint64_t> IndexStore::count_in_parts(Database& reader, const std::string& match,
                                                  std::optional<CountHint> hint) {
  const auto last = static_cast<std::int64_t>(
      NORVANE_TRY(count_rows(reader, Fragment{"SELECT coalesce(max(id), 0) FROM docs", {}})));
  std::int64_t parts = std::max<std::int64_t>(1, std::min(counting_.most, last / counting_.min_documents));
  // Few matches are counted at once on one connection: more would only add the cost of starting.
  // Their number is guessed from how far back the page had to go.
  if (hint && hint->lowest_id > 0 && hint->lowest_id <= last) {
    const double guess = static_cast<double>(hint->matches) * static_cast<double>(last) /
                         static_cast<double>(last - hint->lowest_id + 1);
    if (guess < counting_.min_matches * static_cast<double>(parts)) parts = 1;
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
  {
    std::vector<std::jthread> helpers;
    for (std::int64_t part = 1; part < parts; ++part) {
      helpers.emplace_back([&, part] { counts[static_cast<std::size_t>(part)] = count_part(part); });
    }
    counts[0] = count_part(0);
  }
  std::uint64_t total = 0;
  for (auto& count : counts) total += NORVANE_TRY(std::move(count));
  return total;
}

Outcome<std::unique_ptr<Database>> IndexStore::take_reader(Reading reading) {
  auto& pool = readers_[static_cast<int>(reading)];
  {
    std::lock_guard lock(readers_mutex_);
    if (!pool.empty()) {
      auto reader = std::move(pool.back());
      pool.pop_back();
      return reader;
    }
  }
  auto reader = NORVANE_TRY(Database::open(path_));
  // A search reads long posting lists spread over the whole file: mapped, its pages are read in
  // place from the page cache instead of copied into each connection's own small cache. Lookups
  // of exact values read a few pages each, which mapped would only count towards the engine's
  // resident memory.
  if (reading == Reading::postings) NORVANE_CHECK(reader->exec("PRAGMA mmap_size=2147418112"));
  return reader;
}

void IndexStore::give_back(std::unique_ptr<Database> reader, Reading reading) {
  std::lock_guard lock(readers_mutex_);
  auto& pool = readers_[static_cast<int>(reading)];
  if (pool.size() < 16) pool.push_back(std::move(reader));
}

Outcome<SearchResult> IndexStore::search(const SearchRequest& request) {
  std::shared_ptr<const Schema> schema;
  {
    std::shared_lock lock(schema_mutex_);
    schema = schema_;
  }
  QueryNode query = NORVANE_TRY(parse_query(request.query));
  std::optional<std::int64_t> aggregation_field;
  if (request.aggregation) {
    const auto& name = request.aggregation->field;
    const FieldMapping* field = schema->mapping.find(name);
    auto raw = schema->raw_ids.find(name);
    if (field == nullptr || !field->fast || raw == schema->raw_ids.end()) {
      return bad_request("terms aggregation requires a fast raw text field: `" + name + "`");
    }
    aggregation_field = raw->second;
  }
  static const CommonValues kNone;
  const Reading reading = Compiler{schema->mapping, schema->raw_ids, schema->fts_columns, kNone}.fast_values(query)
                              ? Reading::lookup
                              : Reading::postings;
  auto reader = NORVANE_TRY(take_reader(reading));
  // A read transaction keeps the common values, the count, the page and the aggregation on one
  // snapshot.
  NORVANE_CHECK(reader->exec("BEGIN"));
  struct Finish {
    IndexStore* store;
    std::unique_ptr<Database>& reader;
    Reading reading;
    ~Finish() {
      if (reader->exec("COMMIT")) store->give_back(std::move(reader), reading);
    }
  } finish{this, reader, reading};
  const CommonValues common = NORVANE_TRY(read_common_values(*reader));
  Compiler compiler{schema->mapping, schema->raw_ids, schema->fts_columns, common};
  QueryPlan plan = NORVANE_TRY(plan_query(compiler, query));
  if (plan.never) return SearchResult{};

  SearchResult result;
  std::optional<std::uint64_t> total;
  std::optional<CountHint> hint;
  if (request.max_hits > 0) {
    Page page = NORVANE_TRY(read_page(*reader, plan, request.max_hits, request.start_offset));
    result.hits = std::move(page.hits);
    // A page that is not full and not past the end holds the last of the matches.
    if (result.hits.size() < request.max_hits && (!result.hits.empty() || request.start_offset == 0)) {
      total = request.start_offset + result.hits.size();
    } else if (!result.hits.empty()) {
      hint = CountHint{request.start_offset + result.hits.size(), page.lowest_id};
    }
  }
  if (!total && !plan.fast) total = NORVANE_TRY(count_in_parts(*reader, plan.all ? kAllMatch : *plan.match, hint));
  result.num_hits = total ? *total : NORVANE_TRY(count_fast_matches(*reader, plan));
  if (aggregation_field) {
    Terms terms = NORVANE_TRY(
        aggregate_terms(*reader, plan, request.aggregation->field, *aggregation_field, request.aggregation->size));
    result.buckets = std::move(terms.buckets);
    result.sum_other_doc_count = terms.sum_other_doc_count;
  }
  return result;
}

}  // namespace norvane::search_engine
