#pragma once

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "search-engine/doc_mapping.h"
#include "search-engine/idle_watch.h"
#include "search-engine/http_error.h"
#include "search-engine/index_folder.h"
#include "search-engine/index_schema.h"
#include "search-engine/search_request.h"
#include "search-engine/shard.h"
#include "search-engine/sqlite.h"
#include "search-engine/stored_document.h"

namespace norvane::search_engine {

// One index's documents in SQLite databases (WAL mode), the shards: the documents as received, and
// every indexed term (default-tokenized text and raw values) in one FTS5 table; the values of fast
// raw fields also in an ordinary table for exact lookups. Every document has an id that grows with
// each ingest across all shards, so that the shards' matches merge newest first.
// Safe to use from several threads: writes are serialised, searches use their own connections.
class IndexStore {
 public:
  // The file of shard `k` in the index's folder; the first is "index.sqlite3".
  static std::string shard_file(std::size_t k);

  // Opens or creates the store in `directory` (created with its parents).
  static Outcome<std::unique_ptr<IndexStore>> open(const std::string& directory, DocMapping mapping);
  // Opens the store in a folder held open, which it keeps. With OpenMode::existing its databases
  // must be there (but for the shards an index from before them gets), and a failure names the
  // shard's file.
  static Outcome<std::unique_ptr<IndexStore>> open(std::unique_ptr<IndexFolder> folder, DocMapping mapping,
                                                   OpenMode mode);
  ~IndexStore();

  // Takes a new mapping for documents ingested from now on.
  Outcome<void> update_mapping(DocMapping mapping);

  // Ingests newline-delimited JSON documents, one transaction per shard; a refused line leaves
  // nothing of the request. Returns the number of documents.
  Outcome<std::uint64_t> ingest(std::string_view ndjson, Commit commit);

  Outcome<SearchResult> search(const SearchRequest& request);
  // How many matches are worth counting in parts (see shard.h).
  using CountingParts = search_engine::CountingParts;
  void set_counting_parts(CountingParts parts) { counting_ = parts; }
  // Each kept reader holds a page cache of its own: the kept readers are closed once no search
  // has come for this long (the next search opens new ones).
  static constexpr std::chrono::milliseconds kIdleRelease{2000};
  void set_idle_release(std::chrono::milliseconds idle) { idle_readers_->set_idle(idle); }

 private:
  IndexStore(std::unique_ptr<IndexFolder> folder, std::vector<std::unique_ptr<Shard>> shards);
  Outcome<void> assign_fields(DocMapping mapping);
  void run_on_shards(std::size_t count, const std::function<void(std::size_t)>& job);

  std::unique_ptr<IndexFolder> folder_;  // first: held until every shard has closed its files
  std::mutex write_mutex_;
  std::vector<std::unique_ptr<Shard>> shards_;  // the first is the index's original database
  std::int64_t next_id_ = 1;                    // guarded by write_mutex_
  std::size_t next_shard_ = 0;                  // to take the next request's first chunk, likewise
  CountingParts counting_;
  std::shared_mutex schema_mutex_;
  std::shared_ptr<const IndexSchema> schema_;
  // Threads that search the shards other than the first for every search.
  static constexpr std::size_t kSearchThreads = 8;
  std::unique_ptr<boost::asio::thread_pool> searchers_;
  // Last: it stops before the shards go.
  std::unique_ptr<IdleWatch> idle_readers_;
};

}  // namespace norvane::search_engine
