#include "search-engine/index_store.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <latch>
#include <system_error>

#include "search-engine/fts_query.h"
#include "search-engine/line_chunks.h"
#include "search-engine/parallel_jobs.h"
#include "search-engine/query.h"
#include "search-engine/query_plan.h"
#include "search-engine/shard_search.h"

namespace norvane::search_engine {

namespace {

// The `size` most frequent values, most frequent first, and how many matches the rest have.
void keep_top_terms(const TermCounts& counts, std::uint64_t size, SearchResult& result) {
  std::uint64_t total = 0;
  for (const auto& [key, count] : counts) {
    result.buckets.push_back(TermsBucket{key, count});
    total += count;
  }
  std::sort(result.buckets.begin(), result.buckets.end(), [](const auto& a, const auto& b) {
    return a.doc_count != b.doc_count ? a.doc_count > b.doc_count : a.key < b.key;
  });
  if (result.buckets.size() > size) result.buckets.resize(size);
  for (const auto& bucket : result.buckets) total -= bucket.doc_count;
  result.sum_other_doc_count = total;
}

// A failure of shard `k`, named by its file: which of the files is at fault.
HttpError in_shard(std::size_t k, HttpError error) {
  error.message = IndexStore::shard_file(k) + ": " + error.message;
  return error;
}

}  // namespace

IndexStore::IndexStore(std::unique_ptr<IndexFolder> folder, std::vector<std::unique_ptr<Shard>> shards)
    : folder_(std::move(folder)),
      shards_(std::move(shards)),
      searchers_(std::make_unique<boost::asio::thread_pool>(kSearchThreads)),
      idle_readers_(std::make_unique<IdleWatch>(kIdleRelease, [this] {
        for (auto& shard : shards_) shard->close_readers();
      })) {}

IndexStore::~IndexStore() = default;

std::string IndexStore::shard_file(std::size_t k) {
  return k == 0 ? "index.sqlite3" : "index-" + std::to_string(k) + ".sqlite3";
}

Outcome<std::unique_ptr<IndexStore>> IndexStore::open(const std::string& directory, DocMapping mapping) {
  return open(NORVANE_TRY(IndexFolder::open(directory)), std::move(mapping), OpenMode::create);
}

Outcome<std::unique_ptr<IndexStore>> IndexStore::open(std::unique_ptr<IndexFolder> folder, DocMapping mapping,
                                                      OpenMode mode) {
  const std::string directory = folder->path();
  // The first shard is `index.sqlite3`, the database of an index from before the shards; the others
  // are added beside it, then and only then.
  std::vector<std::unique_ptr<Shard>> shards;
  for (std::size_t k = 0; k < kShards; ++k) {
    const OpenMode shard_mode = k > 0 && !shards.front()->was_in_shards ? OpenMode::create : mode;
    auto shard = Shard::open((std::filesystem::path(directory) / shard_file(k)).string(), shard_mode);
    if (!shard) return Unexpected(in_shard(k, std::move(shard).error()));
    shards.push_back(std::move(shard).value());
  }
  // Only once every shard is there: a first database that says the index is in shards while one
  // is missing would have the next opening find the index damaged.
  if (kShards > 1 && !shards.front()->was_in_shards) {
    if (auto guarded = shards.front()->guard_shards(); !guarded) return Unexpected(in_shard(0, std::move(guarded).error()));
  }
  std::unique_ptr<IndexStore> store(new IndexStore(std::move(folder), std::move(shards)));
  if (auto assigned = store->assign_fields(std::move(mapping)); !assigned) {
    return Unexpected(in_shard(0, std::move(assigned).error()));
  }
  for (std::size_t k = 0; k < store->shards_.size(); ++k) {
    auto& shard = store->shards_[k];
    Outcome<void> read;
    if (shard->old_layout) read = shard->reindex(*store->schema_);
    if (read) read = shard->find_common_values(*store->schema_);
    if (read) read = shard->reload();
    if (!read) return Unexpected(in_shard(k, std::move(read).error()));
    store->next_id_ = std::max(store->next_id_, shard->last_id + 1);
    shard->post_checkpoint();
    shard->post([&shard = *shard] { shard.fill_fast_values(); });
  }
  return store;
}

Outcome<void> IndexStore::update_mapping(DocMapping mapping) {
  std::lock_guard lock(write_mutex_);
  Outcome<void> outcome;
  run_on_shards(1, [&](std::size_t) { outcome = assign_fields(std::move(mapping)); });
  return outcome;
}

// Runs `job(k)` on the threads of the first `count` shards, and waits for all of them.
void IndexStore::run_on_shards(std::size_t count, const std::function<void(std::size_t)>& job) {
  std::latch done(static_cast<std::ptrdiff_t>(count));
  for (std::size_t k = 0; k < count; ++k) {
    shards_[k]->post([&job, &done, k] {
      job(k);
      done.count_down();
    });
  }
  done.wait();
}

Outcome<void> IndexStore::assign_fields(DocMapping mapping) {
  auto schema = NORVANE_TRY(search_engine::assign_fields(*shards_.front()->writer, std::move(mapping)));
  std::unique_lock lock(schema_mutex_);
  schema_ = std::move(schema);
  return {};
}

Outcome<std::uint64_t> IndexStore::ingest(std::string_view ndjson, Commit commit) {
  std::shared_ptr<const IndexSchema> schema;
  {
    std::shared_lock lock(schema_mutex_);
    schema = schema_;
  }
  const std::vector<Line> lines = request_lines(ndjson);
  // The shards write at once, taking the lines in chunks (see LineChunks). Each shard commits only
  // once every shard has written its part: a refused line rolls back every shard.
  const std::size_t shards = shards_.size();
  std::lock_guard lock(write_mutex_);
  const std::int64_t first_id = next_id_;
  const std::size_t first_shard = next_shard_;
  LineChunks chunks(lines.size(), shards, first_shard);
  std::vector<Outcome<void>> written(shards);
  run_on_shards(shards, [&](std::size_t k) {
    written[k] = shards_[k]->write(*schema, lines, chunks, k, first_id, commit);
    if (!written[k]) chunks.stop();
  });
  std::optional<std::size_t> refused;  // the shard with the first failed line
  for (std::size_t k = 0; k < shards_.size(); ++k) {
    if (!written[k] && (!refused || shards_[k]->refused_line < shards_[*refused]->refused_line)) refused = k;
  }
  if (refused) {
    HttpError error = written[*refused].error();
    run_on_shards(shards_.size(), [&](std::size_t k) { shards_[k]->roll_back(); });
    return Unexpected(std::move(error));
  }
  // From here the ids are spent, whether every shard commits or not.
  next_id_ = first_id + static_cast<std::int64_t>(lines.size());
  next_shard_ = (first_shard + 1) % shards;
  std::vector<Outcome<void>> committed(shards_.size());
  run_on_shards(shards_.size(), [&](std::size_t k) {
    Shard& shard = *shards_[k];
    if (!shard.in_transaction) return;
    committed[k] = shard.writer->exec("COMMIT");
    if (!committed[k]) return shard.roll_back();
    shard.in_transaction = false;
    shard.unsynced = commit != Commit::wait_for;
    shard.post_checkpoint();
  });
  // A shard that could not commit leaves the request in part: the client, which looks its messages
  // up before sending them, sends the rest again.
  for (auto& outcome : committed) NORVANE_CHECK(std::move(outcome));
  return static_cast<std::uint64_t>(lines.size());
}

Outcome<SearchResult> IndexStore::search(const SearchRequest& request) {
  IdleWatch::Activity searching(*idle_readers_);
  std::shared_ptr<const IndexSchema> schema;
  {
    std::shared_lock lock(schema_mutex_);
    schema = schema_;
  }
  QueryNode query = NORVANE_TRY(parse_query(request.query));
  if (query_weight(query, schema->mapping) > kMaxQueryTerms) {
    return bad_request("failed to parse query: more than " + std::to_string(kMaxQueryTerms) + " terms");
  }
  std::optional<std::int64_t> aggregation_field;
  if (request.aggregation) {
    const auto& name = request.aggregation->field;
    const FieldMapping* field = schema->mapping.find(name);
    auto raw = schema->raw_ids.find(name);
    if (field == nullptr || !field->fast || raw == schema->raw_ids.end()) {
      return bad_request("terms aggregation requires a fast raw text field: `" + name + "`");
    }
    aggregation_field = raw->second;
  }
  static const CommonValues kNone;
  const std::optional<FastValues> fast =
      Compiler{schema->mapping, schema->raw_ids, schema->fts_columns, kNone}.fast_values(query);
  const Reading reading = fast ? Reading::lookup : Reading::postings;
  // A shard whose filter rules out every value of a lookup of the aggregated field has nothing to
  // add: it is left out without taking a reader, and a lookup that no shard can answer (the ids of a
  // new chat) wakes no searcher thread.
  std::vector<std::size_t> asked;
  asked.reserve(shards_.size());
  for (std::size_t k = 0; k < shards_.size(); ++k) {
    if (!(fast && aggregation_field == fast->first && shards_[k]->rules_out(*fast))) asked.push_back(k);
  }
  // Every shard finds its newest matches and counts them at once; the page is the newest of all.
  // A lookup of exact values is searched by this thread and threads kept for that, as starting
  // threads costs about as much as such a lookup. A search of words takes milliseconds a shard,
  // and its shards are searched on threads started for it: a kept thread that this one wakes was
  // often run on this thread's core, the two taking turns for milliseconds while others idled.
  std::vector<ShardSearch> parts(shards_.size());
  std::vector<Outcome<void>> outcomes(shards_.size());
  auto search_shard = [&](std::size_t i) {
    const std::size_t k = asked[i];
    parts[k].shard = shards_[k].get();
    parts[k].reading = reading;
    outcomes[k] = parts[k].run(*schema, query, fast ? &*fast : nullptr, request, aggregation_field, counting_);
  };
  if (fast) {
    run_shared(*searchers_, asked.size(), search_shard);
  } else {
    run_on_new_threads(asked.size(), search_shard);
  }
  for (auto& outcome : outcomes) NORVANE_CHECK(std::move(outcome));

  SearchResult result;
  std::vector<std::pair<std::int64_t, std::size_t>> newest;  // (id, shard)
  TermCounts terms;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    result.num_hits += parts[k].count;
    for (std::int64_t id : parts[k].newest) newest.emplace_back(id, k);
    if (terms.empty()) {
      terms = std::move(parts[k].terms);
    } else {
      for (auto& [key, count] : parts[k].terms) terms[key] += count;
    }
  }
  if (request.start_offset < newest.size()) {
    const std::size_t end = static_cast<std::size_t>(
        std::min<std::uint64_t>(newest.size(), request.start_offset + std::min(request.max_hits, UINT64_MAX - request.start_offset)));
    auto by_id = [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; };
    std::partial_sort(newest.begin(), newest.begin() + static_cast<std::ptrdiff_t>(end), newest.end(), by_id);
    for (std::size_t i = static_cast<std::size_t>(request.start_offset); i < end; ++i) {
      result.hits.push_back(NORVANE_TRY(parts[newest[i].second].document(newest[i].first)));
    }
  }
  if (request.aggregation) keep_top_terms(terms, request.aggregation->size, result);
  return result;
}

}  // namespace norvane::search_engine
