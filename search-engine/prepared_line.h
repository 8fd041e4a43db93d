#pragma once

#include <boost/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "search-engine/doc_mapping.h"
#include "search-engine/http_error.h"
#include "search-engine/stored_document.h"

namespace norvane::search_engine {

// Default-tokenized text fields live in these FTS5 columns.
constexpr int kTextColumns = 4;

// Text that starts with this byte, which UTF-8 never holds, is a list of whole tokens, each after
// one (see sqlite.cc): the raw values of a document (FTS5 column `r`, each value as one token
// "<field id>:<value>", NUL written as kRawNul, which FTS5 query strings cannot carry), and the
// tokens of a document's text fields, which are tokenized before they reach SQLite.
constexpr char kRawMark = '\xFF';
constexpr char kRawNul = '\xFE';
// Every document has this raw token, so that `*` and NOT can be answered from the same index.
constexpr std::string_view kAllToken = "*";

void append_raw_token(std::string& out, std::int64_t field_id, std::string_view value);

// Where an index's fields go: raw fields have an id in `raw_terms` and in the `r` column,
// default-tokenized fields an FTS5 column.
struct IndexSchema {
  DocMapping mapping;
  std::map<std::string, std::int64_t> raw_ids;  // raw text fields
  std::map<std::string, int> fts_columns;       // default-tokenized text fields
  std::set<std::int64_t> fast_ids;              // raw fields that are also fast
};

// An ingested line made ready for a shard to write: checked, compressed, its text tokenized and its
// raw values listed, so that the shard's writer, which alone holds the database, only runs SQL.
struct PreparedLine {
  struct RawValue {
    std::int64_t field_id = 0;
    std::string value;
    bool fast = false;
  };

  struct TextColumn {
    bool present = false;
    std::string tokens;  // each after kRawMark
  };

  // Every buffer is kept from line to line when the same object prepares the next one, so that
  // preparing and writing many lines allocates almost nothing.
  std::string packed;  // the line as received, compressed; not touched for a document already stored
  TextColumn text_columns[kTextColumns];
  std::string raw_column;             // the FTS5 column `r`
  std::vector<RawValue> raw_values;  // of raw fields, under kMaxTokenBytes, in the document's order
};

// Prepares lines on one thread at a time, reusing its buffers from line to line.
class LinePreparer {
 public:
  // Checks `text` (line `number` of its request) against the mapping; a refusal is a 400 that names
  // the line.
  Outcome<void> prepare(const IndexSchema& schema, std::string_view text, std::size_t number, PreparedLine& out);

  // The terms of a document already parsed (`out.packed` is left as it is).
  static void index_terms(const IndexSchema& schema, const boost::json::object& document, PreparedLine& out);

 private:
  static constexpr std::size_t kParseBufferBytes = 64 << 10;
  DocumentCompressor compressor_;
  std::unique_ptr<unsigned char[]> parse_buffer_ = std::make_unique<unsigned char[]>(kParseBufferBytes);
};

}  // namespace norvane::search_engine
