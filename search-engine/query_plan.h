#pragma once

// A search of one shard as SQL: what it matches, the newest matches, how many there are and the
// values of a raw field among them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "search-engine/fts_query.h"
#include "search-engine/http_error.h"
#include "search-engine/sqlite.h"
#include "search-engine/value_filter.h"

namespace norvane::search_engine {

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

// The reader's last failure, with its class (see sqlite_failure): a shortage of descriptors for a
// lookup passes as for any search. SQLite's parsers (its own and FTS5's) have a fixed stack, which
// a deeply nested query can exhaust before the query parser's own depth limit: a refusal of the
// query, not a failure.
HttpError query_failure(const Database& reader);

Outcome<Statement> prepare_query(Database& reader, const Fragment& sql);

// One search as SQL: the ids of the matching documents (column `id`), in no particular order.
struct QueryPlan {
  bool never = false;
  bool all = false;
  std::optional<std::string> match;  // an FTS5 expression over `terms`
  const FastValues* fast = nullptr;  // exact values in `raw_terms`

  Fragment ids() const;
  // The rows of `raw_terms` with the looked-up values, as `select` takes them.
  Fragment fast_rows(std::string_view select) const;
};

// The plan of a query that is not a lookup of fast values.
Outcome<QueryPlan> plan_query(const Compiler& compiler, const QueryNode& query);

// The ids of the newest `limit` matches, newest first: the order Quickwit gives when no sort is
// asked for, which lets a page stop at its last hit instead of ranking every match. FTS5 hands its
// rows out in descending rowid order itself.
Outcome<std::vector<std::int64_t>> newest_matches(Database& reader, const QueryPlan& plan, std::uint64_t limit);

Outcome<std::uint64_t> count_rows(Database& reader, const Fragment& sql);

// The documents with an id in `ids` that match the FTS5 expression `match`, counted without
// reading documents or ranking anything.
Outcome<std::uint64_t> count_fts_matches(Database& reader, const std::string& match,
                                         std::pair<std::int64_t, std::int64_t> ids);

// The documents with the looked-up values of a fast field: a value appears once per document.
Outcome<std::uint64_t> count_fast_matches(Database& reader, const QueryPlan& plan);

using TermCounts = std::unordered_map<std::string, std::uint64_t>;

// Whether `absent` rules out every value of a lookup at once: they are then not there at the moment
// of asking, which answers the lookup without reading anything (the message ids of a new chat).
bool rules_out_all(const ValueFilter& absent, const FastValues& fast);

// Adds the values of a raw field among the matches to `counts`: counted in `raw_terms` when the
// query is a lookup of the same field's values (skipping those that `absent`, when given, knows
// are not there), otherwise read from the matching documents.
Outcome<void> count_terms(Database& reader, const QueryPlan& plan, const std::string& field, std::int64_t field_id,
                          const ValueFilter* absent, TermCounts& counts);

}  // namespace norvane::search_engine
