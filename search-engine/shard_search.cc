/*
 * Runs one shard's share of a search inside a read transaction on a reader from the shard's pool,
 * so the ids it finds and the documents read later come from one snapshot. `run` takes the reader
 * and begins the transaction, then plans the query or uses the fast values given. It collects the
 * newest matches for the page, optional term counts and a match count. `document` then reads
 * stored sources on that same reader, and the destructor commits and returns it.
 */
#include "search-engine/shard_search.h"

#include <algorithm>

#include "search-engine/stored_document.h"

namespace norvane::search_engine {

ShardSearch::~ShardSearch() {
  // The statement goes before the connection can serve another search.
  source = Statement();
  // The reader goes back to the pool only when its COMMIT succeeds; otherwise it closes along with
  // this object.
  if (reader && run_reused(*reader, "COMMIT")) shard->give_back(std::move(reader), reading);
}

Outcome<void> ShardSearch::run(const IndexSchema& schema, const QueryNode& query, const FastValues* fast,
                               const SearchRequest& request, std::optional<std::int64_t> aggregation_field,
                               const CountingParts& counting) {
  reader = NORVANE_TRY(shard->take_reader(reading));
  // A reader whose BEGIN failed is dropped rather than given back, so it never returns to the
  // pool.
  if (auto begun = run_reused(*reader, "BEGIN"); !begun) {
    reader.reset();
    return begun;
  }
  QueryPlan plan;
  if (fast) {
    plan.fast = fast;
  } else {
    const CommonValues common = NORVANE_TRY(read_common_values(*reader));
    Compiler compiler{schema.mapping, schema.raw_ids, schema.fts_columns, common};
    plan = NORVANE_TRY(plan_query(compiler, query));
  }
  if (plan.never) return {};
  std::optional<std::uint64_t> total;
  std::optional<CountHint> hint;
  if (request.max_hits > 0) {
    // The whole page may come from this shard.
    const std::uint64_t wanted = request.start_offset + std::min(request.max_hits, UINT64_MAX - request.start_offset);
    newest = NORVANE_TRY(newest_matches(*reader, plan, wanted));
    // Fewer than wanted means every match was found, so the count is exact; otherwise the hint
    // gives how many matches lie down to the lowest id found, for the counting to build on.
    if (newest.size() < wanted) {
      total = newest.size();
    } else {
      hint = CountHint{newest.size(), newest.back()};
    }
  }
  if (aggregation_field) {
    const ValueFilter* absent =
        shard->fast_values_filled.load(std::memory_order_acquire) ? &shard->fast_values : nullptr;
    NORVANE_CHECK(count_terms(*reader, plan, request.aggregation->field, *aggregation_field, absent, terms));
    // A lookup of values of the aggregated field (the message-id lookup) has as many matches as
    // its values have documents.
    if (!total && plan.fast && plan.fast->first == *aggregation_field) {
      total = 0;
      for (const auto& [value, documents] : terms) *total += documents;
    }
  }
  if (!total && !plan.fast) {
    total = NORVANE_TRY(shard->count_in_parts(*reader, plan.all ? kAllMatch : *plan.match, hint, counting));
  }
  // A fast lookup with no total yet is counted by `count_fast_matches`.
  count = total ? *total : NORVANE_TRY(count_fast_matches(*reader, plan));
  return {};
}

Outcome<std::string> ShardSearch::document(std::int64_t id) {
  if (!source.get()) source = NORVANE_TRY(reader->prepare("SELECT source FROM docs WHERE id = ?"));
  source.bind(1, id);
  if (source.step() != SQLITE_ROW) {
    source.reset();
    return internal_error("SQLite: a matching document is missing: " + reader->last_error());
  }
  auto out = stored_document(source, 0);
  source.reset();
  return out;
}

}  // namespace norvane::search_engine
