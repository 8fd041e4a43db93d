#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "search-engine/http_error.h"

namespace norvane::search_engine {

// The parsed form of the query language: `*`, terms `field:value` or `field:"phrase"` (the field
// may be left out for the default search fields), a trailing `*` for a prefix, backslash escapes,
// AND, OR, NOT and parentheses. NOT binds tightest, then AND (also implied between two terms),
// then OR.
struct QueryNode {
  enum class Kind { all, term, conjunction, disjunction, negation };
  Kind kind = Kind::all;
  std::string field;  // empty: the default search fields
  std::string value;  // unescaped
  bool quoted = false;
  bool prefix = false;
  std::vector<QueryNode> children;

  static QueryNode make(Kind kind) {
    QueryNode node;
    node.kind = kind;
    return node;
  }
};

// The most terms (`*` included) a query may have; a search also counts each word of a phrase on a
// tokenized field as a term. A search costs about as much as its terms together, and a flat query
// of hundreds of thousands of them held a core for minutes; the worker's own queries have a term
// per word of the search text and per chat of a batch (500), a message-id lookup 64.
inline constexpr std::size_t kMaxQueryTerms = 10000;

// Fails with a 400 on a syntax error, a query nested too deeply or one of more than
// `kMaxQueryTerms` terms.
Outcome<QueryNode> parse_query(std::string_view text);

}  // namespace norvane::search_engine
