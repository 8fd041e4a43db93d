#pragma once

#include <boost/json.hpp>

#include <map>
#include <string>
#include <vector>

#include "search-engine/http_error.h"

namespace norvane::search_engine {

// What the engine keeps of an index's `doc_mapping` and `search_settings`.
struct FieldMapping {
  enum class Type { text, u64, i64, f64, boolean, datetime };
  enum class Tokenizer { raw, text };  // `text`: the default tokenizer

  std::string name;
  Type type = Type::text;
  Tokenizer tokenizer = Tokenizer::text;
  bool indexed = true;
  bool fast = false;
  // For datetime fields: which JSON kinds the input formats accept.
  bool accepts_numbers = false;
  bool accepts_strings = false;
};

struct DocMapping {
  bool strict = false;
  std::vector<FieldMapping> fields;
  std::vector<std::string> default_search_fields;

  const FieldMapping* find(const std::string& name) const;
};

// Reads and checks the mapping of an index configuration.
Outcome<DocMapping> parse_doc_mapping(const boost::json::object& index_config);

// Checks one ingested document against the mapping: unknown fields (strict mode) and values of
// the wrong type are refused.
Outcome<void> check_document(const DocMapping& mapping, const boost::json::object& document);

}  // namespace norvane::search_engine
