/*
 * Parses the query language by recursive descent over one shared position. `parse_query` builds a
 * Parser, whose `parse` reads a disjunction: conjunctions separated by OR. Each conjunction holds
 * unary operands (NOT, a parenthesized group or a term) joined by explicit or implied AND. Every
 * rule skips leading space itself, a conjunction or disjunction of one child collapses to that
 * child, and depth grows with each NOT and parenthesis until kMaxDepth refuses the query.
 */
#include "search-engine/query.h"

#include <string>
#include <utility>

namespace norvane::search_engine {
namespace {

// Only these four ASCII characters count as space; any other byte, vertical tab included, belongs
// to a word.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end a bare word or must be escaped inside one.
bool is_reserved(char c) {
  switch (c) {
    case '(': case ')': case '"': case ':': case '*': case '!': case '+': case '[': case ']':
    case '^': case '`': case '{': case '~': case '\\':
      return true;
    default:
      // Space also ends a bare word, so a literal space in a bare word must be escaped.
      return is_space(c);
  }
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  Outcome<QueryNode> parse() {
    auto node = NORVANE_TRY(disjunction(0));
    skip_space();
    // Anything left after a full disjunction is refused. For "a)", the term "a" stops at `)`, the
    // conjunction and the disjunction end there, and this reports "unexpected `)`".
    if (pos_ != text_.size()) return syntax_error("unexpected `" + std::string(1, text_[pos_]) + "`");
    return node;
  }

 private:
  static constexpr int kMaxDepth = 100;

  Unexpected<HttpError> syntax_error(const std::string& what) {
    return bad_request("failed to parse query `" + std::string(text_) + "`: " + what);
  }

  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  // Whether the next token is the bare keyword `word`.
  bool at_keyword(std::string_view word) {
    skip_space();
    // Keywords are case-sensitive, so "or" is a plain word. "ORDER" is a word, while "OR(" is the
    // keyword, since a parenthesis may follow directly.
    if (text_.compare(pos_, word.size(), word) != 0) return false;
    std::size_t end = pos_ + word.size();
    return end == text_.size() || is_space(text_[end]) || text_[end] == '(' || text_[end] == ')';
  }

  bool at_end_of_operand() {
    skip_space();
    // This is what implies AND: in "a b" the conjunction goes on after "a" because neither the
    // end, `)` nor OR follows it.
    return pos_ == text_.size() || text_[pos_] == ')' || at_keyword("OR");
  }

  Outcome<QueryNode> disjunction(int depth) {
    // Depth grows only at NOT and at parentheses, not at each OR or AND, so a long flat query is
    // never refused here.
    if (depth > kMaxDepth) return syntax_error("query is nested too deeply");
    QueryNode node = QueryNode::make(QueryNode::Kind::disjunction);
    node.children.push_back(NORVANE_TRY(conjunction(depth)));
    while (at_keyword("OR")) {
      pos_ += 2;
      node.children.push_back(NORVANE_TRY(conjunction(depth)));
    }
    if (node.children.size() == 1) return std::move(node.children.front());
    return node;
  }

  Outcome<QueryNode> conjunction(int depth) {
    QueryNode node = QueryNode::make(QueryNode::Kind::conjunction);
    node.children.push_back(NORVANE_TRY(unary(depth)));
    while (!at_end_of_operand()) {
      // "a AND b" and "a b" give the same conjunction. A trailing "a AND" reaches `unary` at the
      // end of the text and fails with "expected a term".
      if (at_keyword("AND")) pos_ += 3;
      node.children.push_back(NORVANE_TRY(unary(depth)));
    }
    if (node.children.size() == 1) return std::move(node.children.front());
    return node;
  }

  Outcome<QueryNode> unary(int depth) {
    if (depth > kMaxDepth) return syntax_error("query is nested too deeply");
    if (at_keyword("NOT")) {
      pos_ += 3;
      QueryNode node = QueryNode::make(QueryNode::Kind::negation);
      // The k-th NOT of a chain is read at depth k-1 and calls depth k, so 100 NOTs in a row parse
      // and the 101st is refused.
      node.children.push_back(NORVANE_TRY(unary(depth + 1)));
      return node;
    }
    skip_space();
    if (pos_ == text_.size()) return syntax_error("expected a term");
    if (text_[pos_] == '(') {
      ++pos_;
      auto inner = NORVANE_TRY(disjunction(depth + 1));
      skip_space();
      if (pos_ == text_.size() || text_[pos_] != ')') return syntax_error("expected `)`");
      ++pos_;
      return inner;
    }
    // An operand may not start with a keyword: "a OR AND b" fails here.
    if (at_keyword("AND") || at_keyword("OR")) return syntax_error("expected a term");
    return term();
  }

  // A bare word with escapes; stops at reserved characters.
  std::string word() {
    std::string out;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      // A backslash takes the next character literally, space and reserved characters included. A
      // backslash at the very end is reserved and stops the word, and `term` then refuses it as
      // unsupported syntax.
      if (c == '\\' && pos_ + 1 < text_.size()) {
        out.push_back(text_[pos_ + 1]);
        pos_ += 2;
        continue;
      }
      if (is_reserved(c)) break;
      out.push_back(c);
      ++pos_;
    }
    return out;
  }

  Outcome<std::string> quoted() {
    ++pos_;  // opening quote
    std::string out;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      // Inside quotes, `\"` does not end the phrase. A backslash that is the last character is
      // kept as it is, and the phrase is then reported unterminated.
      if (text_[pos_] == '\\' && pos_ + 1 < text_.size()) ++pos_;
      out.push_back(text_[pos_++]);
    }
    if (pos_ == text_.size()) return syntax_error("unterminated quoted value");
    ++pos_;  // closing quote
    return out;
  }

  Outcome<QueryNode> term() {
    // Counted as they are read, so that an oversized query is refused before it is parsed whole.
    if (++terms_ > kMaxQueryTerms) {
      return bad_request("failed to parse query: more than " + std::to_string(kMaxQueryTerms) + " terms");
    }
    QueryNode node = QueryNode::make(QueryNode::Kind::term);
    if (text_[pos_] == '*') {
      ++pos_;
      // A lone `*` must be followed by the end, space or `)`: "*a" is refused, and "*" yields an
      // `all` node with no field.
      if (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ')') {
        return syntax_error("unexpected `*`");
      }
      return QueryNode::make(QueryNode::Kind::all);
    }
    std::size_t word_start = pos_;
    std::string first = text_[pos_] == '"' ? std::string() : word();
    // A colon makes the word before it a field only if that word is not empty. In ":x" the word is
    // empty, so the colon stays unread, the value is empty and the term fails with "expected a
    // value".
    if (pos_ < text_.size() && text_[pos_] == ':' && pos_ > word_start) {
      ++pos_;
      node.field = std::move(first);
      if (pos_ < text_.size() && text_[pos_] == '"') {
        node.value = NORVANE_TRY(quoted());
        node.quoted = true;
      } else {
        node.value = word();
      }
    } else if (pos_ == word_start && pos_ < text_.size() && text_[pos_] == '"') {
      node.value = NORVANE_TRY(quoted());
      node.quoted = true;
    } else {
      node.value = std::move(first);
    }
    // A `*` right after a bare value or a closing quote marks a prefix: "ab*" gives value "ab"
    // with `prefix` set.
    if (pos_ < text_.size() && text_[pos_] == '*') {
      node.prefix = true;
      ++pos_;
    }
    // An empty phrase `""` is kept, but an empty bare value is refused, as in "a:*", where the
    // value is empty and only `prefix` is set.
    if (node.value.empty() && !node.quoted) return syntax_error("expected a value");
    // Only the end, space or a parenthesis may follow a term. "a:b:c" fails at its second colon,
    // while "a(b)" parses as "a" AND the group "b".
    if (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ')' && text_[pos_] != '(') {
      return syntax_error("unsupported syntax at `" + std::string(text_.substr(pos_, 1)) + "`");
    }
    return node;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t terms_ = 0;
};

}  // namespace

Outcome<QueryNode> parse_query(std::string_view text) { return Parser(text).parse(); }

}  // namespace norvane::search_engine
