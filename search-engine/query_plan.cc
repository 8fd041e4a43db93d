/*
 * Compiles a parsed query into a QueryPlan and runs such plans on an index's SQLite reader.
 * `plan_query` marks the plan as matching nothing, matching every document or carrying an FTS5
 * MATCH expression. `ids` then picks every row of `docs`, the rows of `raw_terms` for a plan's
 * `fast` field and values, or a MATCH on `terms`; the counting and listing functions build on it.
 * Each statement is a Fragment whose parameters are bound in order from 1, and every failure
 * passes through `query_failure`.
 */
#include "search-engine/query_plan.h"

#include <boost/json.hpp>

#include <algorithm>
#include <cstdint>

#include "search-engine/stored_document.h"
#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

namespace json = boost::json;

namespace {

// The i-th parameter goes to placeholder `first` + i, so the order of `params` must follow the
// order of the placeholders in the SQL; `std::visit` picks the `bind` overload for the parameter's
// type.
void bind_all(Statement& stmt, const std::vector<Param>& params, int first = 1) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    int index = first + static_cast<int>(i);
    std::visit([&](const auto& p) { stmt.bind(index, p); }, params[i]);
  }
}

// SQLite integers are signed 64-bit, so a count above INT64_MAX is clamped: a limit of UINT64_MAX
// binds as INT64_MAX.
Fragment& bind_count(Fragment& sql, std::uint64_t n) {
  return sql.bind(static_cast<std::int64_t>(std::min<std::uint64_t>(n, INT64_MAX)));
}

}  // namespace

HttpError query_failure(const Database& reader) {
  HttpError failure = reader.failure();
  // A reader failure whose message names a parser stack overflow comes from a query nested too
  // deeply, so it is reported as the client's 400. Any other failure passes on as the reader
  // reports it.
  if (failure.message.find("parser stack overflow") != std::string::npos) {
    return HttpError{400, "the query is nested too deeply for this engine"};
  }
  return failure;
}

Outcome<Statement> prepare_query(Database& reader, const Fragment& sql) {
  auto stmt = reader.prepare(sql.sql);
  if (!stmt) return Unexpected(query_failure(reader));
  bind_all(*stmt, sql.params);
  return stmt;
}

Fragment QueryPlan::ids() const {
  Fragment out;
  if (all) return out.append("SELECT id FROM docs");
  if (fast) return fast_rows("SELECT doc_id AS id");
  return out.append("SELECT rowid AS id FROM terms WHERE terms MATCH ").bind(*match);
}

Fragment QueryPlan::fast_rows(std::string_view select) const {
  Fragment out;
  // `fast->first` is the field id and `fast->second` the values, each bound as one placeholder of
  // the IN list.
  out.append(select).append(" FROM raw_terms WHERE field_id = ").bind(fast->first).append(" AND value IN (");
  for (std::size_t i = 0; i < fast->second.size(); ++i) {
    if (i > 0) out.append(", ");
    out.bind(fast->second[i]);
  }
  return out.append(")");
}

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

Outcome<std::vector<std::int64_t>> newest_matches(Database& reader, const QueryPlan& plan, std::uint64_t limit) {
  Fragment sql;
  if (plan.all) {
    sql.append("SELECT id FROM docs");
  } else {
    sql = plan.ids();
  }
  // Ids are taken in descending order, so the newest documents are the highest ids; a limit of 0
  // returns none.
  sql.append(" ORDER BY id DESC LIMIT ");
  bind_count(sql, limit);
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  std::vector<std::int64_t> ids;
  int rc;
  while ((rc = stmt.step()) == SQLITE_ROW) ids.push_back(stmt.integer(0));
  if (rc != SQLITE_DONE) return Unexpected(query_failure(reader));
  return ids;
}

Outcome<std::uint64_t> count_rows(Database& reader, const Fragment& sql) {
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  // `count(*)` yields exactly one row, so anything but a row here is a failure.
  if (stmt.step() != SQLITE_ROW) return Unexpected(query_failure(reader));
  return static_cast<std::uint64_t>(stmt.integer(0));
}

Outcome<std::uint64_t> count_fts_matches(Database& reader, const std::string& match,
                                         std::pair<std::int64_t, std::int64_t> ids) {
  Fragment sql;
  sql.append("SELECT count(*) FROM terms WHERE terms MATCH ").bind(match);
  // Both bounds are inclusive: (10, 20) counts the matches among rowids 10 through 20.
  sql.append(" AND rowid BETWEEN ").bind(ids.first).append(" AND ").bind(ids.second);
  return count_rows(reader, sql);
}

Outcome<std::uint64_t> count_fast_matches(Database& reader, const QueryPlan& plan) {
  return count_rows(reader, plan.fast_rows("SELECT count(*)"));
}

// True only when `may_contain` is false for every listed value; an empty list of values also gives
// true.
bool rules_out_all(const ValueFilter& absent, const FastValues& fast) {
  return std::none_of(fast.second.begin(), fast.second.end(),
                      [&](const std::string& value) { return absent.may_contain(fast.first, value); });
}

Outcome<void> count_terms(Database& reader, const QueryPlan& plan, const std::string& field, std::int64_t field_id,
                          const ValueFilter* absent, TermCounts& counts) {
  int rc;
  // The per-value probe is used only when the plan's fast field is the very field being counted.
  if (plan.fast && plan.fast->first == field_id) {
    if (absent != nullptr) {
      // Returns before any read when the filter rules out every value.
      if (rules_out_all(*absent, *plan.fast)) return {};
      // Otherwise it is asked again once this read has taken its snapshot, so that the answer is
      // that of the snapshot: a value that the snapshot holds was added to the filter before it
      // was committed.
      auto snapshot = NORVANE_TRY(reader.reuse("PRAGMA data_version"));
      if (snapshot->step() != SQLITE_ROW) return Unexpected(query_failure(reader));
    }
    // One probe of the B-tree per value, on a statement the connection keeps.
    auto probe = NORVANE_TRY(reader.reuse("SELECT count(*) FROM raw_terms WHERE field_id = ?1 AND value = ?2"));
    for (const std::string& value : plan.fast->second) {
      // Values the filter rules out are not probed.
      if (absent != nullptr && !absent->may_contain(field_id, value)) continue;
      probe->bind(1, field_id);
      probe->bind_view(2, value);
      if (probe->step() != SQLITE_ROW) return Unexpected(query_failure(reader));
      const std::int64_t documents = probe->integer(0);
      // The reset readies the kept statement for the next value and for its next reuse.
      probe->reset();
      // Counts accumulate with `+=` into what `counts` already holds, and a value found in no
      // document adds no entry.
      if (documents > 0) counts[value] += static_cast<std::uint64_t>(documents);
    }
    return {};
  }
  Fragment ids = plan.ids();
  Fragment sql;
  // The ids query becomes a subquery joined to `docs` to read each source. Its parameters move
  // over unchanged because its text is copied as it is, placeholders in the same order.
  sql.append("SELECT x.source FROM (").append(ids.sql).append(") m JOIN docs x ON x.id = m.id");
  sql.params = std::move(ids.params);
  auto stmt = NORVANE_TRY(prepare_query(reader, sql));
  // Every document of the loop is parsed into this one arena, which grows until the function
  // returns.
  json::monotonic_resource arena;
  while ((rc = stmt.step()) == SQLITE_ROW) {
    boost::system::error_code ec;
    // Failing to read a stored document ends the whole count, while a source that is not a JSON
    // object is skipped.
    const std::string source = NORVANE_TRY(stored_document(stmt, 0));
    json::value document = json::parse(source, ec, &arena);
    if (ec || !document.is_object()) continue;
    const json::value* value = document.get_object().if_contains(field);
    // The same rules as `index_terms` apply: values that are not strings, or that have
    // kMaxTokenBytes or more, are not counted. Each other match adds 1 for its value.
    if (value == nullptr || !value->is_string() || value->get_string().size() >= kMaxTokenBytes) continue;
    ++counts[std::string(value->get_string())];
  }
  if (rc != SQLITE_DONE) return Unexpected(query_failure(reader));
  return {};
}

}  // namespace norvane::search_engine
