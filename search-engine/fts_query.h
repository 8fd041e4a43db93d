#pragma once

// Queries compiled to FTS5 expressions over the shards' `terms` table.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search-engine/doc_mapping.h"
#include "search-engine/http_error.h"
#include "search-engine/query.h"

namespace norvane::search_engine {

// Raw values (field id, value) that every document of an index has.
using CommonValues = std::vector<std::pair<std::int64_t, std::string>>;

// Raw values share the FTS5 column `r`, each as one token "<field id>:<value>"; every document
// also holds the token "*", so that `*` and NOT can be answered from the same index. The column's
// text starts with, and separates its tokens by, a byte that never occurs in UTF-8 (see
// sqlite.cc); NUL, which FTS5 query strings cannot carry, is written as another such byte.
constexpr char kRawMark = '\xFF';
constexpr char kRawNul = '\xFE';
constexpr std::string_view kAllToken = "*";

// Writes the raw token of `value` of the field `field_id` to `out`.
void append_raw_token(std::string& out, std::int64_t field_id, std::string_view value);

// A raw term in the FTS5 query syntax.
std::string raw_match(std::int64_t field_id, std::string_view value, bool prefix);

// The term every document has.
extern const std::string kAllMatch;

// What a query costs FTS5 in terms: a phrase on a tokenized field reads a posting list per token,
// as that many terms would. Counting stops past `kMaxQueryTerms`.
std::size_t query_weight(const QueryNode& node, const DocMapping& mapping, std::size_t so_far = 0);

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

  Outcome<const FieldMapping*> text_field(const std::string& name) const;
  Outcome<Match> field_term(const std::string& name, const QueryNode& node) const;
  // Parts joined by AND (`all_of`) or OR; nothing and everything absorb as they do in logic.
  static Match combine(std::vector<Match> parts, bool all_of);
  Outcome<Match> compile(const QueryNode& node) const;
  // Exact values of one fast raw field, when the whole query is just those (the message-id lookup:
  // up to 64 of them): answered from `raw_terms` alone. Common values play no part: such a query
  // matches the same documents whether or not one of its values is common.
  std::optional<FastValues> fast_values(const QueryNode& query) const;
};

}  // namespace norvane::search_engine
