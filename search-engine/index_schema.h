#pragma once

// Where each field of an index lives in its shards' tables.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "search-engine/doc_mapping.h"
#include "search-engine/http_error.h"
#include "search-engine/sqlite.h"

namespace norvane::search_engine {

// Default-tokenized text fields live in these FTS5 columns.
constexpr int kTextColumns = 4;

struct IndexSchema {
  DocMapping mapping;
  std::map<std::string, std::int64_t> raw_ids;   // raw text fields
  std::map<std::string, int> fts_columns;        // default-tokenized text fields
  std::set<std::int64_t> fast_ids;               // raw fields that are also fast
};

// Gives every field of `mapping` a stable place: raw fields an id in `raw_terms`, default-tokenized
// fields an FTS5 column. Places survive restarts and mapping updates; `writer`, the first shard's,
// keeps them for all.
Outcome<std::shared_ptr<const IndexSchema>> assign_fields(Database& writer, DocMapping mapping);

}  // namespace norvane::search_engine
