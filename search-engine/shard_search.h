#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search-engine/fts_query.h"
#include "search-engine/index_schema.h"
#include "search-engine/query.h"
#include "search-engine/query_plan.h"
#include "search-engine/search_request.h"
#include "search-engine/shard.h"
#include "search-engine/sqlite.h"

namespace norvane::search_engine {

// One shard's part of a search, on one read transaction (one snapshot) of that shard, which stays
// open until the page's documents are read.
struct ShardSearch {
  Shard* shard = nullptr;
  Reading reading = Reading::postings;
  std::unique_ptr<Database> reader;
  std::vector<std::int64_t> newest;  // the ids of the newest matches, newest first
  std::uint64_t count = 0;
  TermCounts terms;
  Statement source;

  ~ShardSearch();

  // `fast`: the query's values when it is a lookup of fast values.
  Outcome<void> run(const IndexSchema& schema, const QueryNode& query, const FastValues* fast,
                    const SearchRequest& request, std::optional<std::int64_t> aggregation_field,
                    const CountingParts& counting);
  // The stored document `id`, one of the newest matches.
  Outcome<std::string> document(std::int64_t id);
};

}  // namespace norvane::search_engine
