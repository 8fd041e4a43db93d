#pragma once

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

Outcome<QueryNode> parse_query(std::string_view text);

}  // namespace norvane::search_engine
