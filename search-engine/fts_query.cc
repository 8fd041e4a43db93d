/*
 * Compiles parsed QueryNode trees into FTS5 MATCH expressions over the terms table. Tokenized text
 * fields become column-qualified phrases, and raw fields become single framed tokens in column r.
 * Compiler::compile recurses through the tree, folding parts that match nothing or everything with
 * combine. It turns NOT into FTS5's binary NOT against kAllMatch or against the positive parts of
 * a conjunction. query_weight estimates the term count for a limit, and fast_values recognises
 * queries that are only exact values of one fast raw field.
 */
#include "search-engine/fts_query.h"

#include <algorithm>

#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

namespace {

// `text` as an FTS5 string literal.
std::string fts_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // FTS5 escapes a quote inside a string by doubling it, so a"b becomes "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A phrase in the FTS5 query syntax: the tokens, each already free of quotes and spaces.
std::optional<std::string> fts_phrase(int column, std::string_view value, bool prefix) {
  std::string phrase;
  tokenize(value, [&](std::string_view token, std::size_t, std::size_t) {
    if (!phrase.empty()) phrase += ' ';
    phrase += token;
    return true;
  });
  // A value with no tokens yields none, and field_term turns that into a match of nothing.
  if (phrase.empty()) return std::nullopt;
  // For example, column 3 and "foo bar" give t3 : "foo bar", or t3 : "foo bar" * with prefix.
  std::string out = "t";
  out += std::to_string(column);
  out += " : \"";
  out += phrase;
  out += prefix ? "\" *" : "\"";
  return out;
}


}  // namespace

void append_raw_token(std::string& out, std::int64_t field_id, std::string_view value) {
  out += std::to_string(field_id);
  out += ':';
  // NUL is written as kRawNul, so field 7 and "a", NUL, "b" give 7:a, then kRawNul, then b.
  for (char c : value) out += c == '\0' ? kRawNul : c;
}


std::string raw_match(std::int64_t field_id, std::string_view value, bool prefix) {
  // The token starts with kRawMark as stored tokens do, so field 7 and value x match kRawMark
  // followed by 7:x.
  std::string token(1, kRawMark);
  append_raw_token(token, field_id, value);
  std::string out = "r : " + fts_string(token);
  if (prefix) out += " *";
  return out;
}

const std::string kAllMatch = "r : " + fts_string(std::string(1, kRawMark) + std::string(kAllToken));

std::size_t query_weight(const QueryNode& node, const DocMapping& mapping, std::size_t so_far) {
  // Once the count is past the limit it is returned unchanged, so the rest of the tree is not
  // walked.
  if (so_far > kMaxQueryTerms) return so_far;
  if (node.kind != QueryNode::Kind::term) {
    for (const auto& child : node.children) so_far = query_weight(child, mapping, so_far);
    return node.kind == QueryNode::Kind::all ? so_far + 1 : so_far;
  }
  const FieldMapping* field = node.field.empty() ? nullptr : mapping.find(node.field);
  // A raw value is one token, whatever spaces it holds.
  if (field != nullptr && field->tokenizer == FieldMapping::Tokenizer::raw) return so_far + 1;
  std::size_t tokens = 0;
  // Tokenizing stops once the count passes kMaxQueryTerms. A value with no tokens still costs one.
  tokenize(node.value, [&](std::string_view, std::size_t, std::size_t) { return ++tokens <= kMaxQueryTerms; });
  return so_far + std::max<std::size_t>(tokens, 1);
}

Outcome<const FieldMapping*> Compiler::text_field(const std::string& name) const {
  const FieldMapping* field = mapping.find(name);
  if (field == nullptr) return bad_request("field does not exist: `" + name + "`");
  if (field->type != FieldMapping::Type::text) {
    return bad_request("field `" + name + "` is not a text field; this engine searches text fields only");
  }
  if (!field->indexed) return bad_request("field `" + name + "` is not indexed");
  return field;
}

Outcome<Match> Compiler::field_term(const std::string& name, const QueryNode& node) const {
  const FieldMapping* field = NORVANE_TRY(text_field(name));
  if (field->tokenizer == FieldMapping::Tokenizer::raw) {
    // Raw values of 255 bytes or more are not indexed, so they never match.
    if (node.value.size() >= kMaxTokenBytes) return Match::never();
    // Stored values are UTF-8, which never holds the bytes that frame and stand for raw tokens:
    // a value with them matches nothing (and must not reach FTS5 as several tokens).
    if (node.value.find_first_of(std::string_view("\xFE\xFF", 2)) != std::string::npos) return Match::never();
    // std::map::at throws if raw_ids lacks this raw field.
    const std::int64_t id = raw_ids.at(name);
    // An exact value that every document holds matches everything without an FTS5 lookup. Prefix
    // terms are left to FTS5.
    if (!node.prefix && std::find(common_values.begin(), common_values.end(), std::pair{id, node.value}) !=
                            common_values.end()) {
      return Match::always();
    }
    return Match::of(raw_match(id, node.value, node.prefix));
  }
  auto phrase = fts_phrase(fts_columns.at(name), node.value, node.prefix);
  return phrase ? Match::of(std::move(*phrase)) : Match::never();
}

Match Compiler::combine(std::vector<Match> parts, bool all_of) {
  std::string out;
  std::size_t kept = 0;
  for (auto& part : parts) {
    // In AND a never part decides the result at once, and in OR an always part does.
    if (part.kind == (all_of ? Match::Kind::never : Match::Kind::always)) return part;
    if (part.kind != Match::Kind::expression) continue;
    if (kept++ > 0) out += all_of ? " AND " : " OR ";
    out += "(" + part.expression + ")";
  }
  // With no expressions left, AND gives always and OR gives never, e.g. AND of only always parts.
  if (kept == 0) return all_of ? Match::always() : Match::never();
  return Match::of(std::move(out));
}

Outcome<Match> Compiler::compile(const QueryNode& node) const {
  switch (node.kind) {
    case QueryNode::Kind::all:
      return Match::always();
    case QueryNode::Kind::term: {
      if (!node.field.empty()) return field_term(node.field, node);
      if (mapping.default_search_fields.empty()) {
        return bad_request("the query names no field and the index has no default search fields");
      }
      std::vector<Match> any;
      // A term with no field searches each default field, joined by OR. An error on any one field
      // fails the whole term.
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
      // FTS5's NOT needs a left operand, so the negation is taken from the all-documents token.
      return Match::of(kAllMatch + " NOT (" + inner.expression + ")");
    }
    case QueryNode::Kind::conjunction: {
      // FTS5's NOT takes two operands: `a AND NOT b` becomes `a NOT b`.
      std::vector<Match> positive, negative;
      for (const auto& child : node.children) {
        const QueryNode* operand = &child;
        bool negated = false;
        // Each negation flips the sign, so NOT NOT x counts as a positive x.
        while (operand->kind == QueryNode::Kind::negation) {
          operand = &operand->children.front();
          negated = !negated;
        }
        Match part = NORVANE_TRY(compile(*operand));
        // A negated always or never flips and joins the positive parts.
        if (negated && part.kind != Match::Kind::expression) {
          part = part.kind == Match::Kind::never ? Match::always() : Match::never();
        } else if (negated) {
          negative.push_back(std::move(part));
          continue;
        }
        positive.push_back(std::move(part));
      }
      Match out = combine(std::move(positive), true);
      // A positive side that matches nothing makes the negatives irrelevant.
      if (out.kind == Match::Kind::never || negative.empty()) return out;
      std::string expression = out.kind == Match::Kind::always ? kAllMatch : out.expression;
      // Negatives are subtracted in turn: positive a with negatives b and c gives ((a) NOT (b))
      // NOT (c).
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

std::optional<FastValues> Compiler::fast_values(const QueryNode& query) const {
  std::vector<const QueryNode*> terms;
  if (query.kind == QueryNode::Kind::disjunction) {
    for (const auto& child : query.children) terms.push_back(&child);
  } else {
    terms.push_back(&query);
  }
  std::optional<FastValues> out;
  for (const QueryNode* term : terms) {
    // Any non-term, prefix term, unnamed term or over-long value rules out the whole query.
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
    // All values must belong to the same field.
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

}  // namespace norvane::search_engine
