#include "search-engine/index_store.h"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "search-engine/query.h"
#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

namespace json = boost::json;

namespace {

// Default-tokenized text fields live in these FTS5 columns.
constexpr int kTextColumns = 4;

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS fields(name TEXT PRIMARY KEY, raw_id INTEGER UNIQUE, fts_column INTEGER UNIQUE);
CREATE TABLE IF NOT EXISTS docs(id INTEGER PRIMARY KEY, source TEXT NOT NULL);
-- A narrow index of the ids, so counting and scanning ids need not read the stored documents.
CREATE INDEX IF NOT EXISTS docs_ids ON docs(id);
CREATE TABLE IF NOT EXISTS raw_terms(
  field_id INTEGER NOT NULL, value TEXT NOT NULL, doc_id INTEGER NOT NULL,
  PRIMARY KEY(field_id, value, doc_id)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS raw_terms_by_doc ON raw_terms(doc_id, field_id);
CREATE VIRTUAL TABLE IF NOT EXISTS fts USING fts5(t0, t1, t2, t3, content='', tokenize='norvane');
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
  Fragment& append(const Fragment& other) {
    sql += other.sql;
    params.insert(params.end(), other.params.begin(), other.params.end());
    return *this;
  }
};

void bind_all(Statement& stmt, const std::vector<Param>& params, int first = 1) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    int index = first + static_cast<int>(i);
    std::visit([&](const auto& p) { stmt.bind(index, p); }, params[i]);
  }
}

// The upper bound of the byte strings that start with `prefix`, or nothing when there is none.
std::optional<std::string> prefix_end(std::string prefix) {
  while (!prefix.empty() && static_cast<unsigned char>(prefix.back()) == 0xFF) prefix.pop_back();
  if (prefix.empty()) return std::nullopt;
  prefix.back() = static_cast<char>(static_cast<unsigned char>(prefix.back()) + 1);
  return prefix;
}

// A phrase in the FTS5 query syntax: the tokens, each already free of quotes and spaces.
std::optional<std::string> fts_phrase(int column, std::string_view value, bool prefix) {
  std::string phrase;
  tokenize(value, [&](std::string_view token, std::size_t, std::size_t) {
    if (!phrase.empty()) phrase += ' ';
    phrase += token;
    return true;
  });
  if (phrase.empty()) return std::nullopt;
  std::string out = "t" + std::to_string(column) + " : \"" + phrase + "\"";
  if (prefix) out += " *";
  return out;
}

}  // namespace

namespace {

// One part of a query as SQL over `d` (which has the column `id`): a condition that is complete
// on its own and, where one exists, a driver: a subquery that yields a superset of the matching
// ids (exactly the matches when `exact`), so SQLite need not scan every document.
struct Compiled {
  Fragment condition;
  std::optional<Fragment> driver;
  bool exact = false;
  bool text = false;  // the driver is a full-text match, usually the smallest set
};

// A subtree made only of default-tokenized terms joined by AND and OR, as one FTS5 expression.
struct FtsExpression {
  bool never = false;  // it cannot match (a value without tokens)
  std::string expression;
};

const Fragment kNever{"0", {}};
const Fragment kNoIds{"SELECT 0 WHERE 0", {}};

struct Compiler {
  const DocMapping& mapping;
  const std::map<std::string, std::int64_t>& raw_ids;
  const std::map<std::string, int>& fts_columns;

  Outcome<const FieldMapping*> text_field(const std::string& name) const {
    const FieldMapping* field = mapping.find(name);
    if (field == nullptr) return bad_request("field does not exist: `" + name + "`");
    if (field->type != FieldMapping::Type::text) {
      return bad_request("field `" + name + "` is not a text field; this engine searches text fields only");
    }
    if (!field->indexed) return bad_request("field `" + name + "` is not indexed");
    return field;
  }

  std::vector<std::string> fields_of(const QueryNode& term) const {
    if (!term.field.empty()) return {term.field};
    return mapping.default_search_fields;
  }

  std::optional<FtsExpression> fts_expression(const QueryNode& node) const {
    switch (node.kind) {
      case QueryNode::Kind::term: {
        auto fields = fields_of(node);
        if (fields.empty()) return std::nullopt;
        FtsExpression out{true, {}};
        for (const auto& name : fields) {
          const FieldMapping* field = mapping.find(name);
          if (field == nullptr || field->type != FieldMapping::Type::text || !field->indexed ||
              field->tokenizer != FieldMapping::Tokenizer::text) {
            return std::nullopt;
          }
          auto phrase = fts_phrase(fts_columns.at(name), node.value, node.prefix);
          if (!phrase) continue;
          out.expression += out.never ? "" : " OR ";
          out.expression += "(" + *phrase + ")";
          out.never = false;
        }
        return out;
      }
      case QueryNode::Kind::conjunction:
      case QueryNode::Kind::disjunction: {
        bool all_of = node.kind == QueryNode::Kind::conjunction;
        FtsExpression out{!all_of, {}};
        bool first = true;
        for (const auto& child : node.children) {
          auto part = fts_expression(child);
          if (!part) return std::nullopt;
          if (part->never) {
            if (all_of) out.never = true;
            continue;
          }
          out.expression += first ? "" : (all_of ? " AND " : " OR ");
          out.expression += "(" + part->expression + ")";
          first = false;
          if (!all_of) out.never = false;
        }
        return out;
      }
      default:
        return std::nullopt;
    }
  }

  // A term on a raw field whose exact value can join others of its field in one IN list.
  std::optional<std::int64_t> exact_raw_field(const QueryNode& node) const {
    if (node.kind != QueryNode::Kind::term || node.prefix || node.field.empty()) return std::nullopt;
    const FieldMapping* field = mapping.find(node.field);
    if (field == nullptr || field->type != FieldMapping::Type::text || !field->indexed ||
        field->tokenizer != FieldMapping::Tokenizer::raw || node.value.size() >= kMaxTokenBytes) {
      return std::nullopt;
    }
    return raw_ids.at(node.field);
  }

  static Compiled raw_values(std::int64_t id, const std::vector<const std::string*>& values) {
    Fragment in;
    in.append("field_id = ").bind(id).append(values.size() == 1 ? " AND value = " : " AND value IN (");
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) in.append(", ");
      in.bind(*values[i]);
    }
    if (values.size() > 1) in.append(")");
    Compiled out;
    out.condition.append("EXISTS (SELECT 1 FROM raw_terms WHERE ").append(in).append(" AND doc_id = d.id)");
    out.driver = Fragment{};
    out.driver->append("SELECT doc_id FROM raw_terms WHERE ").append(in);
    out.exact = true;
    return out;
  }

  Outcome<Compiled> field_term(const std::string& name, const QueryNode& node) {
    const FieldMapping* field = NORVANE_TRY(text_field(name));
    if (field->tokenizer == FieldMapping::Tokenizer::raw) {
      // Raw values of 255 bytes or more are not indexed, so they never match.
      if (node.value.size() >= kMaxTokenBytes) return Compiled{kNever, kNoIds, true, false};
      std::int64_t id = raw_ids.at(name);
      if (!node.prefix) return raw_values(id, {&node.value});
      Fragment range;
      range.append("field_id = ").bind(id).append(" AND value >= ").bind(node.value);
      if (auto end = prefix_end(node.value)) range.append(" AND value < ").bind(*end);
      Compiled out;
      out.condition.append("EXISTS (SELECT 1 FROM raw_terms WHERE doc_id = d.id AND ").append(range).append(")");
      out.driver = Fragment{};
      out.driver->append("SELECT doc_id FROM raw_terms WHERE ").append(range);
      out.exact = true;
      return out;
    }
    auto phrase = fts_phrase(fts_columns.at(name), node.value, node.prefix);
    if (!phrase) return Compiled{kNever, kNoIds, true, true};
    Compiled out;
    out.driver = Fragment{};
    out.driver->append("SELECT rowid FROM fts WHERE fts MATCH ").bind(*phrase);
    out.condition.append("d.id IN (").append(*out.driver).append(")");
    out.exact = true;
    out.text = true;
    return out;
  }

  Outcome<Compiled> compile(const QueryNode& node) {
    switch (node.kind) {
      case QueryNode::Kind::all:
        return Compiled{Fragment{"1", {}}, std::nullopt, false, false};
      case QueryNode::Kind::term: {
        if (!node.field.empty()) return field_term(node.field, node);
        if (mapping.default_search_fields.empty()) {
          return bad_request("the query names no field and the index has no default search fields");
        }
        QueryNode any = QueryNode::make(QueryNode::Kind::disjunction);
        for (const auto& name : mapping.default_search_fields) {
          QueryNode term = node;
          term.field = name;
          any.children.push_back(std::move(term));
        }
        return compile(any);
      }
      case QueryNode::Kind::negation: {
        // NOT NOT x is x: a chain of NOTs would otherwise nest deeper than SQLite parses.
        const QueryNode& operand = node.children.front();
        if (operand.kind == QueryNode::Kind::negation) return compile(operand.children.front());
        Compiled inner = NORVANE_TRY(compile(operand));
        Compiled out;
        out.condition.append("NOT (").append(inner.condition).append(")");
        return out;
      }
      case QueryNode::Kind::conjunction: {
        std::vector<Compiled> parts;
        for (const auto& child : node.children) parts.push_back(NORVANE_TRY(compile(child)));
        Compiled out;
        out.condition = join(parts, " AND ");
        if (const Compiled* driver = pick_driver(parts)) {
          out.driver = driver->driver;
          out.text = driver->text;
        }
        return out;
      }
      case QueryNode::Kind::disjunction: {
        // Exact values of one raw field become one IN list (the message-id lookup is 64 of them).
        std::map<std::int64_t, std::vector<const std::string*>> values;
        std::vector<const QueryNode*> others;
        for (const auto& child : node.children) {
          if (auto id = exact_raw_field(child)) {
            NORVANE_TRY(text_field(child.field));
            values[*id].push_back(&child.value);
          } else {
            others.push_back(&child);
          }
        }
        std::vector<Compiled> parts;
        for (const auto& [id, list] : values) parts.push_back(raw_values(id, list));
        for (const QueryNode* child : others) parts.push_back(NORVANE_TRY(compile(*child)));
        Compiled out;
        out.condition = join(parts, " OR ");
        bool driven = std::all_of(parts.begin(), parts.end(), [](const Compiled& p) { return p.driver.has_value(); });
        if (driven) {
          out.driver = Fragment{};
          for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) out.driver->append(" UNION ");
            out.driver->append(*parts[i].driver);
          }
          out.exact = std::all_of(parts.begin(), parts.end(), [](const Compiled& p) { return p.exact; });
        }
        return out;
      }
    }
    return bad_request("unsupported query");
  }

  static Fragment join(const std::vector<Compiled>& parts, std::string_view separator) {
    Fragment out;
    out.append("(");
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) out.append(separator);
      out.append(parts[i].condition);
    }
    out.append(")");
    return out;
  }

  // The part whose driver should lead a conjunction: a full-text match if there is one.
  static const Compiled* pick_driver(const std::vector<Compiled>& parts) {
    const Compiled* best = nullptr;
    for (const auto& part : parts) {
      if (part.driver && (best == nullptr || (part.text && !best->text))) best = &part;
    }
    return best;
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

// The SQL of one search: the candidate rows `d` (column `id`) and the conditions they must meet.
struct QueryPlan {
  bool never = false;  // a text term without tokens: nothing can match
  Fragment from;
  Fragment where;      // " WHERE ...", never empty
  // Just a full-text match, without other conditions: FTS5 counts it on its own.
  std::optional<std::string> match_only;
};

Fragment where_clause(const std::vector<Fragment>& conditions) {
  Fragment out;
  out.append(" WHERE ");
  if (conditions.empty()) return out.append("1");
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i > 0) out.append(" AND ");
    out.append(conditions[i]);
  }
  return out;
}

// The parts of the top-level conjunction that are pure full-text become one FTS5 match, which
// then drives the search; the other parts filter its rows. Without a match, the best driver of
// the filters bounds a scan of the documents.
Outcome<QueryPlan> plan_query(Compiler& compiler, const QueryNode& query) {
  std::vector<const QueryNode*> parts;
  if (query.kind == QueryNode::Kind::conjunction) {
    for (const auto& child : query.children) parts.push_back(&child);
  } else {
    parts.push_back(&query);
  }
  QueryPlan plan;
  std::string match;
  std::vector<Compiled> filters;
  for (const QueryNode* part : parts) {
    auto text = compiler.fts_expression(*part);
    if (!text) {
      filters.push_back(NORVANE_TRY(compiler.compile(*part)));
      continue;
    }
    if (text->never) {
      plan.never = true;
      return plan;
    }
    match += match.empty() ? "" : " AND ";
    match += "(" + text->expression + ")";
  }

  std::vector<Fragment> conditions;
  if (!match.empty()) {
    // FTS5 hands its rows out in descending rowid order itself, so the newest matches come first
    // and a page stops reading once it is full.
    plan.from.append("(SELECT rowid AS id FROM fts WHERE fts MATCH ").bind(match).append(" ORDER BY rowid DESC) d");
    for (const auto& filter : filters) conditions.push_back(filter.condition);
    if (filters.empty()) plan.match_only = match;
  } else {
    plan.from.append("docs d");
    const Compiled* driver = Compiler::pick_driver(filters);
    if (driver != nullptr) conditions.emplace_back().append("d.id IN (").append(*driver->driver).append(")");
    for (const auto& filter : filters) {
      // An exact driver already is the whole condition of its part.
      if (&filter == driver && driver->exact) continue;
      conditions.push_back(filter.condition);
    }
  }
  plan.where = where_clause(conditions);
  return plan;
}

// One page of hits, newest document first: the order Quickwit gives when no sort is asked for,
// which lets the page stop at its last hit instead of ranking every match.
Outcome<std::vector<std::string>> read_page(Database& reader, const QueryPlan& plan, std::uint64_t max_hits,
                                            std::uint64_t start_offset) {
  Fragment sql;
  sql.append("SELECT x.source FROM (SELECT d.id AS id FROM ").append(plan.from).append(plan.where)
      .append(" ORDER BY d.id DESC LIMIT ")
      .bind(static_cast<std::int64_t>(std::min<std::uint64_t>(max_hits, INT64_MAX)))
      .append(" OFFSET ")
      .bind(static_cast<std::int64_t>(std::min<std::uint64_t>(start_offset, INT64_MAX)))
      .append(") p JOIN docs x ON x.id = p.id ORDER BY p.id DESC");
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  std::vector<std::string> hits;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) hits.emplace_back(stmt.text(0));
  if (rc != SQLITE_DONE) return Unexpected(query_failure(reader.last_error()));
  return hits;
}

// Every match, counted without reading documents or ranking anything.
Outcome<std::uint64_t> count_matches(Database& reader, const QueryPlan& plan) {
  Fragment sql;
  if (plan.match_only) {
    sql.append("SELECT count(*) FROM fts WHERE fts MATCH ").bind(*plan.match_only);
  } else {
    sql.append("SELECT count(*) FROM ").append(plan.from).append(plan.where);
  }
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  if (stmt.step() != SQLITE_ROW) return Unexpected(query_failure(reader.last_error()));
  return static_cast<std::uint64_t>(stmt.integer(0));
}

struct Terms {
  std::vector<TermsBucket> buckets;
  std::uint64_t sum_other_doc_count = 0;
};

// The `size` most frequent values of a raw field among the matches, most frequent first.
Outcome<Terms> aggregate_terms(Database& reader, const QueryPlan& plan, std::int64_t field_id, std::uint64_t size) {
  Fragment sql;
  // CROSS JOIN keeps the matches as the outer loop: each looks its value up by document.
  sql.append("SELECT t.value, count(*) FROM (SELECT d.id AS id FROM ").append(plan.from).append(plan.where)
      .append(") m CROSS JOIN raw_terms t ON t.doc_id = m.id AND t.field_id = ")
      .bind(field_id).append(" GROUP BY t.value");
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  Terms terms;
  std::uint64_t total = 0;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    auto count = static_cast<std::uint64_t>(stmt.integer(1));
    terms.buckets.push_back(TermsBucket{std::string(stmt.text(0)), count});
    total += count;
  }
  if (rc != SQLITE_DONE) return Unexpected(query_failure(reader.last_error()));
  std::sort(terms.buckets.begin(), terms.buckets.end(), [](const auto& a, const auto& b) {
    return a.doc_count != b.doc_count ? a.doc_count > b.doc_count : a.key < b.key;
  });
  if (terms.buckets.size() > size) terms.buckets.resize(size);
  for (const auto& bucket : terms.buckets) total -= bucket.doc_count;
  terms.sum_other_doc_count = total;
  return terms;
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
  NORVANE_CHECK(db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536;"));
  // Checkpoint every 64 MiB of log rather than every 4 MiB: a page written by several ingests in
  // a row is copied back once, and the log is cut back to that size after a checkpoint.
  NORVANE_CHECK(db->exec("PRAGMA wal_autocheckpoint=16384; PRAGMA journal_size_limit=67108864;"));
  NORVANE_CHECK(db->exec(kSchema));
  std::unique_ptr<IndexStore> store(new IndexStore(path, std::move(db)));
  store->insert_doc_ = NORVANE_TRY(store->writer_->prepare("INSERT INTO docs(source) VALUES (?)"));
  store->insert_term_ = NORVANE_TRY(store->writer_->prepare("INSERT OR IGNORE INTO raw_terms(field_id, value, doc_id) VALUES (?, ?, ?)"));
  store->insert_text_ = NORVANE_TRY(store->writer_->prepare("INSERT INTO fts(rowid, t0, t1, t2, t3) VALUES (?, ?, ?, ?, ?)"));
  NORVANE_CHECK(store->assign_fields(std::move(mapping)));
  return store;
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
    if (field.tokenizer == FieldMapping::Tokenizer::raw) schema->raw_ids[field.name] = *raw_id;
    else schema->fts_columns[field.name] = *column;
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
  // Check every line before writing any, so a refused request leaves the index unchanged. The
  // parsed documents share one arena, released with the request.
  struct Checked {
    std::string_view source;  // the line as received: stored as it is, not written anew
    json::object document;
  };
  json::monotonic_resource arena;
  json::parse_options options;
  std::vector<Checked> documents;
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
    boost::system::error_code ec;
    json::value value = json::parse(line, ec, &arena, options);
    if (ec) return bad_request("line " + std::to_string(line_number) + ": invalid JSON: " + ec.message());
    if (!value.is_object()) return bad_request("line " + std::to_string(line_number) + ": a document must be a JSON object");
    if (auto checked = check_document(schema->mapping, value.get_object()); !checked) {
      return bad_request("line " + std::to_string(line_number) + ": " + checked.error().message);
    }
    documents.push_back(Checked{line, std::move(value.get_object())});
  }

  std::lock_guard lock(write_mutex_);
  NORVANE_CHECK(writer_->exec(commit == Commit::wait_for ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"));
  NORVANE_CHECK(writer_->exec("BEGIN IMMEDIATE"));
  auto fail = [&](HttpError e) -> Outcome<std::uint64_t> {
    (void)writer_->exec("ROLLBACK");
    return Unexpected(std::move(e));
  };
  for (const auto& [source, document] : documents) {
    insert_doc_.bind(1, source);
    if (auto r = step_done(insert_doc_, *writer_); !r) return fail(r.error());
    std::int64_t id = sqlite3_last_insert_rowid(writer_->get());
    std::string_view columns[kTextColumns];
    bool any_text = false;
    for (const auto& [key, value] : document) {
      if (!value.is_string()) continue;
      std::string name(key);
      std::string_view text = value.get_string();
      if (auto raw = schema->raw_ids.find(name); raw != schema->raw_ids.end()) {
        if (text.size() >= kMaxTokenBytes) continue;
        insert_term_.bind(1, raw->second);
        insert_term_.bind(2, text);
        insert_term_.bind(3, id);
        if (auto r = step_done(insert_term_, *writer_); !r) return fail(r.error());
      } else if (auto column = schema->fts_columns.find(name); column != schema->fts_columns.end()) {
        columns[column->second] = text;
        any_text = true;
      }
    }
    if (any_text) {
      insert_text_.bind(1, id);
      for (int c = 0; c < kTextColumns; ++c) {
        if (columns[c].data() != nullptr) insert_text_.bind(2 + c, columns[c]);
      }
      if (auto r = step_done(insert_text_, *writer_); !r) return fail(r.error());
    }
  }
  if (auto r = writer_->exec("COMMIT"); !r) return fail(r.error());
  return static_cast<std::uint64_t>(documents.size());
}

Outcome<std::unique_ptr<Database>> IndexStore::take_reader() {
  {
    std::lock_guard lock(readers_mutex_);
    if (!readers_.empty()) {
      auto reader = std::move(readers_.back());
      readers_.pop_back();
      return reader;
    }
  }
  return Database::open(path_);
}

void IndexStore::give_back(std::unique_ptr<Database> reader) {
  std::lock_guard lock(readers_mutex_);
  if (readers_.size() < 8) readers_.push_back(std::move(reader));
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
  Compiler compiler{schema->mapping, schema->raw_ids, schema->fts_columns};
  QueryPlan plan = NORVANE_TRY(plan_query(compiler, query));
  if (plan.never) return SearchResult{};

  auto reader = NORVANE_TRY(take_reader());
  // A read transaction keeps the count, the page and the aggregation on one snapshot.
  NORVANE_CHECK(reader->exec("BEGIN"));
  struct Finish {
    IndexStore* store;
    std::unique_ptr<Database>& reader;
    ~Finish() {
      if (reader->exec("COMMIT")) store->give_back(std::move(reader));
    }
  } finish{this, reader};

  SearchResult result;
  std::optional<std::uint64_t> total;
  if (request.max_hits > 0) {
    result.hits = NORVANE_TRY(read_page(*reader, plan, request.max_hits, request.start_offset));
    // A page that is not full and not past the end holds the last of the matches.
    if (result.hits.size() < request.max_hits && (!result.hits.empty() || request.start_offset == 0)) {
      total = request.start_offset + result.hits.size();
    }
  }
  result.num_hits = total ? *total : NORVANE_TRY(count_matches(*reader, plan));
  if (aggregation_field) {
    Terms terms = NORVANE_TRY(aggregate_terms(*reader, plan, *aggregation_field, request.aggregation->size));
    result.buckets = std::move(terms.buckets);
    result.sum_other_doc_count = terms.sum_other_doc_count;
  }
  return result;
}

}  // namespace norvane::search_engine
