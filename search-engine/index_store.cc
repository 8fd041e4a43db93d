#include "search-engine/index_store.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <latch>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <variant>

#include "search-engine/query.h"
#include "search-engine/tokenizer.h"
#include "search-engine/value_filter.h"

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

// What a query costs FTS5 in terms: a phrase on a tokenized field reads a posting list per token,
// as that many terms would. Counting stops past `kMaxQueryTerms`.
std::size_t query_weight(const QueryNode& node, const DocMapping& mapping, std::size_t so_far = 0) {
  if (so_far > kMaxQueryTerms) return so_far;
  if (node.kind != QueryNode::Kind::term) {
    for (const auto& child : node.children) so_far = query_weight(child, mapping, so_far);
    return node.kind == QueryNode::Kind::all ? so_far + 1 : so_far;
  }
  const FieldMapping* field = node.field.empty() ? nullptr : mapping.find(node.field);
  if (field != nullptr && field->tokenizer == FieldMapping::Tokenizer::raw) return so_far + 1;
  std::size_t tokens = 0;
  tokenize(node.value, [&](std::string_view, std::size_t, std::size_t) { return ++tokens <= kMaxQueryTerms; });
  return so_far + std::max<std::size_t>(tokens, 1);
}

// Exact values of one fast raw field (its id), sorted and distinct.
using FastValues = std::pair<std::int64_t, std::vector<std::string>>;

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
  // up to 64 of them): answered from `raw_terms` alone. Common values play no part: such a query
  // matches the same documents whether or not one of its values is common.
  std::optional<FastValues> fast_values(const QueryNode& query) const {
    std::vector<const QueryNode*> terms;
    if (query.kind == QueryNode::Kind::disjunction) {
      for (const auto& child : query.children) terms.push_back(&child);
    } else {
      terms.push_back(&query);
    }
    std::optional<FastValues> out;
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
    if (out) {
      // A value appears once per document, so the rows of distinct values are distinct documents.
      std::sort(out->second.begin(), out->second.end());
      out->second.erase(std::unique(out->second.begin(), out->second.end()), out->second.end());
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

// A statement without rows that every search runs (BEGIN, COMMIT), on the connection's kept one.
Outcome<void> run_reused(Database& db, std::string_view sql) {
  auto stmt = NORVANE_TRY(db.reuse(sql));
  if (stmt->step() != SQLITE_DONE) return internal_error("SQLite: " + db.last_error());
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
  const FastValues* fast = nullptr;  // exact values in `raw_terms`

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

// The plan of a query that is not a lookup of fast values.
Outcome<QueryPlan> plan_query(const Compiler& compiler, const QueryNode& query) {
  QueryPlan plan;
  Match match = NORVANE_TRY(compiler.compile(query));
  if (match.kind == Match::Kind::never) {
    plan.never = true;
  } else if (match.kind == Match::Kind::always) {
    plan.all = true;
  } else {
    plan.match = std::move(match.expression);
  }
  return plan;
}

Fragment& bind_count(Fragment& sql, std::uint64_t n) {
  return sql.bind(static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)));
}

// The ids of the newest `limit` matches, newest first: the order Quickwit gives when no sort is
// asked for, which lets a page stop at its last hit instead of ranking every match. FTS5 hands its
// rows out in descending rowid order itself.
Outcome<std::vector<std::int64_t>> newest_matches(Database& reader, const QueryPlan& plan, std::uint64_t limit) {
  Fragment sql;
  if (plan.all) {
    sql.append("SELECT id FROM docs");
  } else {
    sql = plan.ids();
  }
  sql.append(" ORDER BY id DESC LIMIT ");
  bind_count(sql, limit);
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  std::vector<std::int64_t> ids;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) ids.push_back(stmt.integer(0));
  if (rc != SQLITE_DONE) return Unexpected(query_failure(reader.last_error()));
  return ids;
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

using TermCounts = std::unordered_map<std::string, std::uint64_t>;

// Whether `absent` rules out every value of a lookup at once: they are then not there at the moment
// of asking, which answers the lookup without reading anything (the message ids of a new chat).
bool rules_out_all(const ValueFilter& absent, const FastValues& fast) {
  return std::none_of(fast.second.begin(), fast.second.end(),
                      [&](const std::string& value) { return absent.may_contain(fast.first, value); });
}

// Adds the values of a raw field among the matches to `counts`: counted in `raw_terms` when the
// query is a lookup of the same field's values (skipping those that `absent`, when given, knows
// are not there), otherwise read from the matching documents.
Outcome<void> count_terms(Database& reader, const QueryPlan& plan, const std::string& field, std::int64_t field_id,
                          const ValueFilter* absent, TermCounts& counts) {
  int rc;
  if (plan.fast && plan.fast->first == field_id) {
    if (absent != nullptr) {
      if (rules_out_all(*absent, *plan.fast)) return {};
      // Otherwise it is asked again once this read has taken its snapshot, so that the answer is
      // that of the snapshot: a value that the snapshot holds was added to the filter before it
      // was committed.
      auto snapshot = NORVANE_TRY(reader.reuse("PRAGMA data_version"));
      if (snapshot->step() != SQLITE_ROW) return Unexpected(query_failure(reader.last_error()));
    }
    // One probe of the B-tree per value, on a statement the connection keeps.
    auto probe = NORVANE_TRY(reader.reuse("SELECT count(*) FROM raw_terms WHERE field_id = ?1 AND value = ?2"));
    for (const std::string& value : plan.fast->second) {
      if (absent != nullptr && !absent->may_contain(field_id, value)) continue;
      probe->bind(1, field_id);
      probe->bind_view(2, value);
      if (probe->step() != SQLITE_ROW) return Unexpected(query_failure(reader.last_error()));
      const std::int64_t documents = probe->integer(0);
      probe->reset();
      if (documents > 0) counts[value] += static_cast<std::uint64_t>(documents);
    }
    return {};
  }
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
  return {};
}

// The `size` most frequent values, most frequent first, and how many matches the rest have.
void keep_top_terms(const TermCounts& counts, std::uint64_t size, SearchResult& result) {
  std::uint64_t total = 0;
  for (const auto& [key, count] : counts) {
    result.buckets.push_back(TermsBucket{key, count});
    total += count;
  }
  std::sort(result.buckets.begin(), result.buckets.end(), [](const auto& a, const auto& b) {
    return a.doc_count != b.doc_count ? a.doc_count > b.doc_count : a.key < b.key;
  });
  if (result.buckets.size() > size) result.buckets.resize(size);
  for (const auto& bucket : result.buckets) total -= bucket.doc_count;
  result.sum_other_doc_count = total;
}

Outcome<CommonValues> read_common_values(Database& db) {
  auto stmt = NORVANE_TRY(db.reuse("SELECT field_id, value FROM common_values"));
  CommonValues values;
  int rc;
  while ((rc = stmt->step()) == SQLITE_ROW) values.emplace_back(stmt->integer(0), std::string(stmt->text(1)));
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

// Runs `job(i)` for every i below `count`, taken in turn by the calling thread and by helpers that
// `start` sets going with the function each runs: the caller never waits for a helper to begin,
// only for the jobs that helpers have taken.
template <class Start>
void run_in_turns(std::size_t count, const std::function<void(std::size_t)>& job, Start&& start) {
  struct Turns {
    const std::function<void(std::size_t)>* job = nullptr;  // valid until every job is done
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};

    void take() {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        (*job)(i);
        if (done.fetch_add(1) + 1 == count) done.notify_all();
      }
    }
  };
  auto turns = std::make_shared<Turns>();
  turns->job = &job;
  turns->count = count;
  for (std::size_t i = 1; i < count; ++i) start([turns] { turns->take(); });
  turns->take();
  for (std::size_t done = turns->done.load(); done < count; done = turns->done.load()) turns->done.wait(done);
}

// The helpers are threads of `pool`. A cheap search (a lookup) is done before a woken thread
// would start.
void run_shared(boost::asio::thread_pool& pool, std::size_t count, const std::function<void(std::size_t)>& job) {
  run_in_turns(count, job, [&](std::function<void()> take) { boost::asio::post(pool, std::move(take)); });
}

// The helpers are threads started for the jobs, which the system puts on idle cores. A helper
// that starts after the caller has done every job (a word that occurs nowhere) finds none left
// and ends on its own; one that cannot be started leaves its share to the others.
void run_on_new_threads(std::size_t count, const std::function<void(std::size_t)>& job) {
  run_in_turns(count, job, [](std::function<void()> take) {
    try {
      std::thread(std::move(take)).detach();
    } catch (const std::system_error&) {
    }
  });
}

// Connections for exact-value lookups, and for searches that read posting lists.
enum class Reading { lookup, postings };

// The matches among the newest documents, down to `lowest_id`.
struct CountHint {
  std::uint64_t matches = 0;
  std::int64_t lowest_id = 0;
};

// An ingest request's line, numbered as in the request.
struct Line {
  std::string_view text;
  std::size_t number = 0;
};

// A request's lines handed out to the shards in chunks, in order: the first chunk of each shard is
// fixed (in turn from request to request, so that small requests spread), the others go to
// whichever shard asks next, so that a shard held up (by other work on the
// machine) takes fewer and the request does not wait for it. The ids of each shard still grow.
class LineChunks {
 public:
  using Range = std::pair<std::size_t, std::size_t>;

  LineChunks(std::size_t lines, std::size_t shards, std::size_t first_shard)
      : lines_(lines),
        chunk_(std::max<std::size_t>(1, lines / (shards * kChunksPerShard))),
        shards_(shards),
        first_shard_(first_shard),
        next_(shards) {}

  Range first(std::size_t shard) const { return range((shard + shards_ - first_shard_) % shards_); }
  Range take() { return stopped_.load(std::memory_order_relaxed) ? Range{lines_, lines_} : range(next_++); }
  // A shard has failed: the others finish the chunks they hold (which may hold an earlier failing
  // line) and take no more.
  void stop() { stopped_ = true; }

 private:
  // Small enough that the last chunks even the shards out, large enough to cost nothing to hand out.
  static constexpr std::size_t kChunksPerShard = 16;

  Range range(std::size_t chunk) const {
    if (chunk >= (lines_ + chunk_ - 1) / chunk_) return {lines_, lines_};
    return {chunk * chunk_, std::min(lines_, (chunk + 1) * chunk_)};
  }

  std::size_t lines_, chunk_, shards_, first_shard_;
  std::atomic<std::size_t> next_;
  std::atomic<bool> stopped_ = false;
};

}  // namespace

// One of an index's databases, with its writer and its pools of readers.
struct IndexStore::Shard {
  std::string path;
  std::unique_ptr<Database> writer;
  bool old_layout = false;
  Statement insert_doc, insert_term, insert_text, insert_common, delete_common, mark_common;
  CommonValues common_values;  // as in `common_values`, guarded by the store's write mutex
  std::int64_t last_id = 0;    // of the last document written
  bool unsynced = false;       // a commit since the last one that synced the log
  bool in_transaction = false;
  std::size_t refused_line = 0;  // the number of the line that failed a write
  std::vector<bool> shared_scratch;  // which common values the document being written has
  std::string raw_column;            // reused for every document
  // The fast values of `raw_terms`, once filled from it after opening (by the shard's thread, which
  // adds every value it writes from then on).
  ValueFilter fast_values;
  std::atomic<bool> fast_values_filled{false};
  DocumentCompressor compressor;
  static constexpr std::size_t kParseBufferBytes = 64 << 10;
  std::unique_ptr<unsigned char[]> parse_buffer = std::make_unique<unsigned char[]>(kParseBufferBytes);
  std::mutex readers_mutex;
  std::vector<std::unique_ptr<Database>> readers[2];
  std::int64_t page_size = 4096;
  std::atomic<int> log_frames = 0;  // in the log after the writer's last commit
  // Checkpoints run on a connection and a thread of their own, beside the writer: a request that
  // comes while one runs (which takes longer the larger the index) is not held up by it.
  std::unique_ptr<Database> checkpointer;
  // The shard's own thread does all of its writing; the checkpoints have a thread of their own.
  // Declared last: they stop before the rest goes.
  boost::asio::thread_pool worker{1};
  boost::asio::thread_pool checkpoints{1};

  static Outcome<std::unique_ptr<Shard>> open(std::string path, bool first_of_several);
  void post(std::function<void()> job);
  void post_checkpoint();
  void checkpoint_if_due();
  void fill_fast_values();
  // Whether the filled filter rules out every value of a lookup: none is in this shard now.
  bool rules_out(const FastValues& fast) const {
    return fast_values_filled.load(std::memory_order_acquire) && rules_out_all(fast_values, fast);
  }
  Outcome<void> reload();
  Outcome<void> index_document(const Schema& schema, std::int64_t id, const json::object& document);
  Outcome<void> track_common_values(const Schema& schema, const json::object& document);
  Outcome<void> find_common_values(const Schema& schema);
  Outcome<void> reindex(const Schema& schema);
  Outcome<void> write(const Schema& schema, const std::vector<Line>& lines, LineChunks& chunks, std::size_t shard,
                      std::int64_t first_id, Commit commit);
  Outcome<void> write_line(const Schema& schema, const Line& line, std::int64_t id);
  void roll_back();
  Outcome<std::unique_ptr<Database>> take_reader(Reading reading);
  void give_back(std::unique_ptr<Database> reader, Reading reading);
  // Closes the kept readers, unmapping what they mapped; readers in use are kept when given back.
  void close_readers();
  Outcome<std::uint64_t> count_in_parts(Database& reader, const std::string& match, std::optional<CountHint> hint,
                                        const CountingParts& counting);
};

// Each shard has a share of the writer's page cache that one database had before. Its log is
// checkpointed once it holds `kShardLogBytes`, and its file cut back to `kShardLogFileBytes`: a
// file cut back below what a request or two write grows again in the next commits, whose syncs
// then also allocate its blocks and write its size, which made them take about twice as long.
// The first commit after a checkpoint starts the log again and syncs its header before its own
// sync: a log that holds three requests of about 4 MB a shard (not one) pays that twice as seldom.
constexpr std::int64_t kShardCacheKib = 65536 / static_cast<std::int64_t>(IndexStore::kShards);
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

Outcome<std::unique_ptr<IndexStore::Shard>> IndexStore::Shard::open(std::string path, bool first_of_several) {
  auto shard = std::make_unique<Shard>();
  shard->path = std::move(path);
  auto db = NORVANE_TRY(Database::open(shard->path));
  if (sqlite3_db_config(db->get(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr) != SQLITE_OK) {
    return internal_error("SQLite: " + db->last_error());
  }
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
  {
    auto probe = NORVANE_TRY(db->prepare("SELECT 1 FROM sqlite_master WHERE name = 'fts'"));
    shard->old_layout = probe.step() == SQLITE_ROW;
  }
  NORVANE_CHECK(db->exec("BEGIN IMMEDIATE"));
  if (shard->old_layout) NORVANE_CHECK(db->exec(kDropOldLayout));
  NORVANE_CHECK(db->exec(kSchema));
  if (first_of_several) NORVANE_CHECK(db->exec(kShardsGuard));
  NORVANE_CHECK(db->exec("COMMIT"));
  shard->writer = std::move(db);
  shard->checkpointer = NORVANE_TRY(Database::open(shard->path));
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

void IndexStore::Shard::post(std::function<void()> job) { boost::asio::post(worker, std::move(job)); }

void IndexStore::Shard::post_checkpoint() {
  boost::asio::post(checkpoints, [this] { checkpoint_if_due(); });
}

// Copies the log back into the database once it is large. A search that still reads an older
// snapshot only holds back the pages it may read, and a commit meanwhile adds frames it does not
// copy; the next checkpoint copies them.
void IndexStore::Shard::checkpoint_if_due() {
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
void IndexStore::Shard::fill_fast_values() {
  auto all = writer->prepare("SELECT field_id, value FROM raw_terms");
  if (!all) return;
  int rc;
  while ((rc = all->step()) == SQLITE_ROW) fast_values.add(all->integer(0), all->text(1));
  if (rc == SQLITE_DONE) fast_values_filled.store(true, std::memory_order_release);
}

// The shard's state in memory as its database holds it.
Outcome<void> IndexStore::Shard::reload() {
  common_values = NORVANE_TRY(read_common_values(*writer));
  last_id = static_cast<std::int64_t>(NORVANE_TRY(count_rows(*writer, Fragment{"SELECT coalesce(max(id), 0) FROM docs", {}})));
  return {};
}

IndexStore::IndexStore(std::vector<std::unique_ptr<Shard>> shards)
    : shards_(std::move(shards)),
      searchers_(std::make_unique<boost::asio::thread_pool>(kSearchThreads)),
      idle_readers_(std::make_unique<IdleWatch>(kIdleRelease, [this] {
        for (auto& shard : shards_) shard->close_readers();
      })) {}

IndexStore::~IndexStore() = default;

std::string IndexStore::shard_file(std::size_t k) {
  return k == 0 ? "index.sqlite3" : "index-" + std::to_string(k) + ".sqlite3";
}

Outcome<std::unique_ptr<IndexStore>> IndexStore::open(const std::string& directory, DocMapping mapping) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return internal_error("could not create the index directory " + directory + ": " + ec.message());
  // The first shard is `index.sqlite3`, the database of an index from before the shards; the others
  // are added beside it.
  std::vector<std::unique_ptr<Shard>> shards;
  for (std::size_t k = 0; k < kShards; ++k) {
    shards.push_back(
        NORVANE_TRY(Shard::open((std::filesystem::path(directory) / shard_file(k)).string(), k == 0 && kShards > 1)));
  }
  std::unique_ptr<IndexStore> store(new IndexStore(std::move(shards)));
  NORVANE_CHECK(store->assign_fields(std::move(mapping)));
  for (auto& shard : store->shards_) {
    if (shard->old_layout) NORVANE_CHECK(shard->reindex(*store->schema_));
    NORVANE_CHECK(shard->find_common_values(*store->schema_));
    NORVANE_CHECK(shard->reload());
    store->next_id_ = std::max(store->next_id_, shard->last_id + 1);
    shard->post_checkpoint();
    shard->post([&shard = *shard] { shard.fill_fast_values(); });
  }
  return store;
}

// A shard whose `common_values` were not kept for every document gets them anew: the raw values of
// its first document that every document has.
Outcome<void> IndexStore::Shard::find_common_values(const Schema& schema) {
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
Outcome<void> IndexStore::Shard::track_common_values(const Schema& schema, const json::object& document) {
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
Outcome<void> IndexStore::Shard::reindex(const Schema& schema) {
  auto all = NORVANE_TRY(writer->prepare("SELECT id, source FROM docs ORDER BY id"));
  NORVANE_CHECK(writer->exec("BEGIN IMMEDIATE"));
  int rc;
  while ((rc = all.step()) == SQLITE_ROW) {
    json::monotonic_resource arena;
    boost::system::error_code ec;
    auto source = stored_document(all, 1);
    if (!source) {
      (void)writer->exec("ROLLBACK");
      return Unexpected(source.error());
    }
    json::value document = json::parse(*source, ec, &arena);
    if (ec || !document.is_object()) continue;
    if (auto r = index_document(schema, all.integer(0), document.get_object()); !r) {
      (void)writer->exec("ROLLBACK");
      return r;
    }
  }
  all.reset();
  if (rc != SQLITE_DONE) {
    (void)writer->exec("ROLLBACK");
    return internal_error("SQLite: " + writer->last_error());
  }
  return writer->exec("COMMIT");
}

Outcome<void> IndexStore::update_mapping(DocMapping mapping) {
  std::lock_guard lock(write_mutex_);
  Outcome<void> outcome;
  run_on_shards(1, [&](std::size_t) { outcome = assign_fields(std::move(mapping)); });
  return outcome;
}

// Runs `job(k)` on the threads of the first `count` shards, and waits for all of them.
void IndexStore::run_on_shards(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::latch done(static_cast<std::ptrdiff_t>(count));
  for (std::size_t k = 0; k < count; ++k) {
    shards_[k]->post([&job, &done, k] {
      job(k);
      done.count_down();
    });
  }
  done.wait();
}

// Gives every field a stable place: raw fields an id in `raw_terms`, default-tokenized fields an
// FTS5 column. Places survive restarts and mapping updates; the first shard keeps them for all.
Outcome<void> IndexStore::assign_fields(DocMapping mapping) {
  Database& writer = *shards_.front()->writer;
  auto schema = std::make_shared<Schema>();
  auto select = NORVANE_TRY(writer.prepare("SELECT raw_id, fts_column FROM fields WHERE name = ?"));
  auto upsert = NORVANE_TRY(writer.prepare(
      "INSERT INTO fields(name, raw_id, fts_column) VALUES (?1, ?2, ?3) "
      "ON CONFLICT(name) DO UPDATE SET raw_id = coalesce(raw_id, ?2), fts_column = coalesce(fts_column, ?3)"));
  auto next_raw = NORVANE_TRY(writer.prepare("SELECT coalesce(max(raw_id), 0) + 1 FROM fields"));
  auto used_columns = NORVANE_TRY(writer.prepare("SELECT fts_column FROM fields WHERE fts_column IS NOT NULL"));
  NORVANE_CHECK(writer.exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) -> Outcome<void> {
    (void)writer.exec("ROLLBACK");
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
    if (auto r = step_done(upsert, writer); !r) return fail(r.error());
    if (field.tokenizer == FieldMapping::Tokenizer::raw) {
      schema->raw_ids[field.name] = *raw_id;
      if (field.fast) schema->fast_ids.insert(*raw_id);
    } else {
      schema->fts_columns[field.name] = *column;
    }
  }
  NORVANE_CHECK(writer.exec("COMMIT"));
  schema->mapping = std::move(mapping);
  std::unique_lock lock(schema_mutex_);
  schema_ = std::move(schema);
  return {};
}

// Writes, without committing, the chunks of the request's lines that this shard (number `shard`)
// takes (line i has the id `first_id + i`): each line is checked and written in turn, so that no
// more than one parsed line is held at a time. A shard without documents takes part only to sync a
// log that earlier requests left unsynced.
Outcome<void> IndexStore::Shard::write(const Schema& schema, const std::vector<Line>& lines, LineChunks& chunks,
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
Outcome<void> IndexStore::Shard::write_line(const Schema& schema, const Line& line, std::int64_t id) {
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
void IndexStore::Shard::roll_back() {
  if (!in_transaction) return;
  in_transaction = false;
  (void)writer->exec("ROLLBACK");
  (void)reload();
}

Outcome<std::uint64_t> IndexStore::ingest(std::string_view ndjson, Commit commit) {
  std::shared_ptr<const Schema> schema;
  {
    std::shared_lock lock(schema_mutex_);
    schema = schema_;
  }
  std::vector<Line> lines;
  for (std::size_t number = 1; !ndjson.empty(); ++number) {
    std::size_t end = ndjson.find('\n');
    std::string_view line = ndjson.substr(0, end);
    ndjson = end == std::string_view::npos ? std::string_view() : ndjson.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    lines.push_back(Line{line, number});
  }
  // The shards write at once, taking the lines in chunks (see LineChunks). Each shard commits only
  // once every shard has written its part: a refused line rolls back every shard.
  const std::size_t shards = shards_.size();
  std::lock_guard lock(write_mutex_);
  const std::int64_t first_id = next_id_;
  const std::size_t first_shard = next_shard_;
  LineChunks chunks(lines.size(), shards, first_shard);
  std::vector<Outcome<void>> written(shards);
  run_on_shards(shards, [&](std::size_t k) {
    written[k] = shards_[k]->write(*schema, lines, chunks, k, first_id, commit);
    if (!written[k]) chunks.stop();
  });
  std::optional<std::size_t> refused;  // the shard with the first failed line
  for (std::size_t k = 0; k < shards_.size(); ++k) {
    if (!written[k] && (!refused || shards_[k]->refused_line < shards_[*refused]->refused_line)) refused = k;
  }
  if (refused) {
    HttpError error = written[*refused].error();
    run_on_shards(shards_.size(), [&](std::size_t k) { shards_[k]->roll_back(); });
    return Unexpected(std::move(error));
  }
  // From here the ids are spent, whether every shard commits or not.
  next_id_ = first_id + static_cast<std::int64_t>(lines.size());
  next_shard_ = (first_shard + 1) % shards;
  std::vector<Outcome<void>> committed(shards_.size());
  run_on_shards(shards_.size(), [&](std::size_t k) {
    Shard& shard = *shards_[k];
    if (!shard.in_transaction) return;
    committed[k] = shard.writer->exec("COMMIT");
    if (!committed[k]) return shard.roll_back();
    shard.in_transaction = false;
    shard.unsynced = commit != Commit::wait_for;
    shard.post_checkpoint();
  });
  // A shard that could not commit leaves the request in part: the client, which looks its messages
  // up before sending them, sends the rest again.
  for (auto& outcome : committed) NORVANE_CHECK(std::move(outcome));
  return static_cast<std::uint64_t>(lines.size());
}

// Writes the terms of the stored document `id`: its text fields and raw values in `terms`, its
// fast raw values also in `raw_terms`.
Outcome<void> IndexStore::Shard::index_document(const Schema& schema, std::int64_t id, const json::object& document) {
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
Outcome<std::uint64_t> IndexStore::Shard::count_in_parts(Database& reader, const std::string& match,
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

Outcome<std::unique_ptr<Database>> IndexStore::Shard::take_reader(Reading reading) {
  auto& pool = readers[static_cast<int>(reading)];
  {
    std::lock_guard lock(readers_mutex);
    if (!pool.empty()) {
      auto reader = std::move(pool.back());
      pool.pop_back();
      return reader;
    }
  }
  auto reader = NORVANE_TRY(Database::open(path));
  // A search reads long posting lists spread over the whole file: mapped, its pages are read in
  // place from the page cache instead of copied into each connection's own small cache. Lookups
  // of exact values read a few pages each, which mapped would only count towards the engine's
  // resident memory.
  if (reading == Reading::postings) NORVANE_CHECK(reader->exec("PRAGMA mmap_size=2147418112"));
  return reader;
}

void IndexStore::Shard::close_readers() {
  std::vector<std::unique_ptr<Database>> closing[2];
  {
    std::lock_guard lock(readers_mutex);
    closing[0].swap(readers[0]);
    closing[1].swap(readers[1]);
  }
}

void IndexStore::Shard::give_back(std::unique_ptr<Database> reader, Reading reading) {
  std::lock_guard lock(readers_mutex);
  auto& pool = readers[static_cast<int>(reading)];
  if (pool.size() < 16) pool.push_back(std::move(reader));
}

// One shard's part of a search, on one read transaction (one snapshot) of that shard, which stays
// open until the page's documents are read.
struct IndexStore::ShardSearch {
  Shard* shard = nullptr;
  Reading reading = Reading::postings;
  std::unique_ptr<Database> reader;
  std::vector<std::int64_t> newest;  // the ids of the newest matches, newest first
  std::uint64_t count = 0;
  TermCounts terms;
  Statement source;

  ~ShardSearch() {
    // The statement goes before the connection can serve another search.
    source = Statement();
    if (reader && run_reused(*reader, "COMMIT")) shard->give_back(std::move(reader), reading);
  }

  // `fast`: the query's values when it is a lookup of fast values.
  Outcome<void> run(const Schema& schema, const QueryNode& query, const FastValues* fast, const SearchRequest& request,
                    std::optional<std::int64_t> aggregation_field, const CountingParts& counting) {
    reader = NORVANE_TRY(shard->take_reader(reading));
    if (auto begun = run_reused(*reader, "BEGIN"); !begun) {
      reader.reset();
      return begun;
    }
    QueryPlan plan;
    if (fast) {
      plan.fast = fast;
    } else {
      const CommonValues common = NORVANE_TRY(read_common_values(*reader));
      Compiler compiler{schema.mapping, schema.raw_ids, schema.fts_columns, common};
      plan = NORVANE_TRY(plan_query(compiler, query));
    }
    if (plan.never) return {};
    std::optional<std::uint64_t> total;
    std::optional<CountHint> hint;
    if (request.max_hits > 0) {
      // The whole page may come from this shard.
      const std::uint64_t wanted = request.start_offset + std::min(request.max_hits, UINT64_MAX - request.start_offset);
      newest = NORVANE_TRY(newest_matches(*reader, plan, wanted));
      if (newest.size() < wanted) {
        total = newest.size();
      } else {
        hint = CountHint{newest.size(), newest.back()};
      }
    }
    if (aggregation_field) {
      const ValueFilter* absent =
          shard->fast_values_filled.load(std::memory_order_acquire) ? &shard->fast_values : nullptr;
      NORVANE_CHECK(count_terms(*reader, plan, request.aggregation->field, *aggregation_field, absent, terms));
      // A lookup of values of the aggregated field (the message-id lookup) has as many matches as
      // its values have documents.
      if (!total && plan.fast && plan.fast->first == *aggregation_field) {
        total = 0;
        for (const auto& [value, documents] : terms) *total += documents;
      }
    }
    if (!total && !plan.fast) {
      total = NORVANE_TRY(shard->count_in_parts(*reader, plan.all ? kAllMatch : *plan.match, hint, counting));
    }
    count = total ? *total : NORVANE_TRY(count_fast_matches(*reader, plan));
    return {};
  }

  Outcome<std::string> document(std::int64_t id) {
    if (!source.get()) source = NORVANE_TRY(reader->prepare("SELECT source FROM docs WHERE id = ?"));
    source.bind(1, id);
    if (source.step() != SQLITE_ROW) {
      source.reset();
      return internal_error("SQLite: a matching document is missing: " + reader->last_error());
    }
    auto out = stored_document(source, 0);
    source.reset();
    return out;
  }
};

Outcome<SearchResult> IndexStore::search(const SearchRequest& request) {
  IdleWatch::Activity searching(*idle_readers_);
  std::shared_ptr<const Schema> schema;
  {
    std::shared_lock lock(schema_mutex_);
    schema = schema_;
  }
  QueryNode query = NORVANE_TRY(parse_query(request.query));
  if (query_weight(query, schema->mapping) > kMaxQueryTerms) {
    return bad_request("failed to parse query: more than " + std::to_string(kMaxQueryTerms) + " terms");
  }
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
  const std::optional<FastValues> fast =
      Compiler{schema->mapping, schema->raw_ids, schema->fts_columns, kNone}.fast_values(query);
  const Reading reading = fast ? Reading::lookup : Reading::postings;
  // A shard whose filter rules out every value of a lookup of the aggregated field has nothing to
  // add: it is left out without taking a reader, and a lookup that no shard can answer (the ids of a
  // new chat) wakes no searcher thread.
  std::vector<std::size_t> asked;
  asked.reserve(shards_.size());
  for (std::size_t k = 0; k < shards_.size(); ++k) {
    if (!(fast && aggregation_field == fast->first && shards_[k]->rules_out(*fast))) asked.push_back(k);
  }
  // Every shard finds its newest matches and counts them at once; the page is the newest of all.
  // A lookup of exact values is searched by this thread and threads kept for that, as starting
  // threads costs about as much as such a lookup. A search of words takes milliseconds a shard,
  // and its shards are searched on threads started for it: a kept thread that this one wakes was
  // often run on this thread's core, the two taking turns for milliseconds while others idled.
  std::vector<ShardSearch> parts(shards_.size());
  std::vector<Outcome<void>> outcomes(shards_.size());
  auto search_shard = [&](std::size_t i) {
    const std::size_t k = asked[i];
    parts[k].shard = shards_[k].get();
    parts[k].reading = reading;
    outcomes[k] = parts[k].run(*schema, query, fast ? &*fast : nullptr, request, aggregation_field, counting_);
  };
  if (fast) {
    run_shared(*searchers_, asked.size(), search_shard);
  } else {
    run_on_new_threads(asked.size(), search_shard);
  }
  for (auto& outcome : outcomes) NORVANE_CHECK(std::move(outcome));

  SearchResult result;
  std::vector<std::pair<std::int64_t, std::size_t>> newest;  // (id, shard)
  TermCounts terms;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    result.num_hits += parts[k].count;
    for (std::int64_t id : parts[k].newest) newest.emplace_back(id, k);
    if (terms.empty()) {
      terms = std::move(parts[k].terms);
    } else {
      for (auto& [key, count] : parts[k].terms) terms[key] += count;
    }
  }
  if (request.start_offset < newest.size()) {
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(newest.size(), request.start_offset + std::min(request.max_hits, UINT64_MAX - request.start_offset)));
    auto by_id = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
    std::partial_sort(newest.begin(), newest.begin() + static_cast<std::ptrdiff_t>(end), newest.end(), by_id);
    for (std::size_t i = static_cast<std::size_t>(request.start_offset); i < end; ++i) {
      result.hits.push_back(NORVANE_TRY(parts[newest[i].second].document(newest[i].first)));
    }
  }
  if (request.aggregation) keep_top_terms(terms, request.aggregation->size, result);
  return result;
}

}  // namespace norvane::search_engine
