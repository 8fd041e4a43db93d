/*
 * Turns one ingested JSON line into a PreparedLine. `prepare` parses the line into an arena over
 * the preparer's own buffer, checks it against the mapping, compresses the text as received and
 * then calls `index_terms`. `index_terms` fills the raw column, the list of raw values and the
 * tokenized text columns, reusing whatever `out` kept from an earlier line and resetting only what
 * it rewrites.
 */
#include "search-engine/prepared_line.h"

#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

namespace json = boost::json;

// The leading kRawMark is the caller's to write. For field 3 and value "a", NUL, "b" this appends
// "3:a", then kRawNul, then "b".
void append_raw_token(std::string& out, std::int64_t field_id, std::string_view value) {
  out += std::to_string(field_id);
  out += ':';
  for (char c : value) out += c == '\0' ? kRawNul : c;
}

Outcome<void> LinePreparer::prepare(const IndexSchema& schema, std::string_view text, std::size_t number,
                                    PreparedLine& out) {
  auto refused = [&](std::string why) {
    return Unexpected(HttpError{400, "line " + std::to_string(number) + ": " + why});
  };
  // The line's values live in a buffer kept for every line, spilling to the heap only when large.
  json::monotonic_resource arena(parse_buffer_.get(), kParseBufferBytes);
  boost::system::error_code ec;
  json::value value = json::parse(text, ec, &arena);
  if (ec) return refused("invalid JSON: " + ec.message());
  if (!value.is_object()) return refused("a document must be a JSON object");
  if (auto checked = check_document(schema.mapping, value.get_object()); !checked) {
    return refused(checked.error().message);
  }
  // The line as received is what is stored: it is not written anew.
  out.packed.assign(NORVANE_TRY(compressor_.compress(text)));
  index_terms(schema, value.get_object(), out);
  return {};
}

void LinePreparer::index_terms(const IndexSchema& schema, const json::object& document, PreparedLine& out) {
  // A column this document lacks keeps the tokens of an earlier line and only `present` turns
  // false, so readers must test `present` first.
  for (auto& column : out.text_columns) column.present = false;
  std::size_t raw_values = 0;
  std::string& raw = out.raw_column;
  // The column opens with kRawMark and the all token, so even a document with no raw values
  // matches `*`.
  raw.assign(1, kRawMark);
  raw += kAllToken;
  for (const auto& [key, value] : document) {
    if (!value.is_string()) continue;
    std::string_view text = value.get_string();
    // A key in `raw_ids` is taken as raw even if it is also in `fts_columns`; non-string values
    // were skipped above for both.
    if (auto field = schema.raw_ids.find(key); field != schema.raw_ids.end()) {
      // A value of kMaxTokenBytes or more is left out of both the `r` column and `raw_values`.
      if (text.size() >= kMaxTokenBytes) continue;
      raw += kRawMark;
      append_raw_token(raw, field->second, text);
      // An earlier line's slot at this position is reused, otherwise one is appended; the resize
      // below drops slots left over from a longer earlier line.
      auto& slot = raw_values < out.raw_values.size() ? out.raw_values[raw_values] : out.raw_values.emplace_back();
      ++raw_values;
      slot.field_id = field->second;
      slot.value.assign(text);
      slot.fast = schema.fast_ids.contains(field->second);
    } else if (auto column = schema.fts_columns.find(key); column != schema.fts_columns.end()) {
      auto& [present, tokens] = out.text_columns[column->second];
      present = true;
      tokens.clear();
      // Offsets are ignored: each token is appended after kRawMark, the whole-token list that the
      // column's text carries.
      tokenize(text, [&](std::string_view token, std::size_t, std::size_t) {
        tokens += kRawMark;
        tokens += token;
        return true;
      });
    }
  }
  out.raw_values.resize(raw_values);
}

}  // namespace norvane::search_engine
