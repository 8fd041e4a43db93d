#pragma once

#include <boost/asio/thread_pool.hpp>
#include <boost/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search-engine/fts_query.h"
#include "search-engine/http_error.h"
#include "search-engine/index_schema.h"
#include "search-engine/line_chunks.h"
#include "search-engine/query_plan.h"
#include "search-engine/sqlite.h"
#include "search-engine/stored_document.h"
#include "search-engine/value_filter.h"

namespace norvane::search_engine {

// How many shards an index has: its documents are written and searched in that many threads.
inline constexpr std::size_t kShards = 4;
// The trigger by which the first database of an index in shards refuses an older build.
inline constexpr const char* kShardsGuardTrigger = "docs_in_shards";

// Whether an ingest answers once its commits are synced (`wait_for`), or at once.
enum class Commit { auto_commit, wait_for };

// How many matches are worth counting in parts, each on a connection of its own (per shard; the
// shards are counted at once already). Up to three parts a shard: the rare searches whose
// matches take longest to count (phrases of the commonest words) are spread over more threads
// than a machine of eight has cores, for a few tens of milliseconds; from a few thousand matches
// a part, another part saves more than its start costs.
struct CountingParts {
  std::int64_t most = 3;
  std::int64_t min_documents = 25000;  // per part
  double min_matches = 2000;           // per part, as guessed from the page
};

// Connections for exact-value lookups, and for searches that read posting lists.
enum class Reading { lookup, postings };

// The matches among the newest documents, down to `lowest_id`.
struct CountHint {
  std::uint64_t matches = 0;
  std::int64_t lowest_id = 0;
};

// One of an index's databases, with its writer and its pools of readers.
struct Shard {
  std::string path;
  std::unique_ptr<Database> writer;
  bool old_layout = false;
  Statement insert_doc, insert_term, insert_text, insert_common, delete_common, mark_common;
  CommonValues common_values;  // as in `common_values`, guarded by the store's write mutex
  std::int64_t last_id = 0;    // of the last document written
  bool unsynced = false;       // a commit since the last one that synced the log
  bool in_transaction = false;
  std::size_t refused_line = 0;  // the number of the line that failed a write
  std::vector<bool> shared_scratch;  // which common values the document being written has
  std::string raw_column;            // reused for every document
  // The fast values of `raw_terms`, once filled from it after opening (by the shard's thread, which
  // adds every value it writes from then on).
  ValueFilter fast_values;
  std::atomic<bool> fast_values_filled{false};
  DocumentCompressor compressor;
  static constexpr std::size_t kParseBufferBytes = 64 << 10;
  std::unique_ptr<unsigned char[]> parse_buffer = std::make_unique<unsigned char[]>(kParseBufferBytes);
  std::mutex readers_mutex;
  std::vector<std::unique_ptr<Database>> readers[2];
  std::int64_t page_size = 4096;
  std::atomic<int> log_frames = 0;  // in the log after the writer's last commit
  // Checkpoints run on a connection and a thread of their own, beside the writer: a request that
  // comes while one runs (which takes longer the larger the index) is not held up by it.
  std::unique_ptr<Database> checkpointer;
  // The shard's own thread does all of its writing; the checkpoints have a thread of their own.
  // Declared last: they stop before the rest goes.
  boost::asio::thread_pool worker{1};
  boost::asio::thread_pool checkpoints{1};

  // Whether the database held the guard of an index in shards when opened (see shard.cc).
  bool was_in_shards = false;

  // Opens the shard's database, made only when `mode` says so.
  static Outcome<std::unique_ptr<Shard>> open(std::string path, OpenMode mode);
  // Has the first database of an index in several refuse an older build (see shard.cc).
  Outcome<void> guard_shards();
  void post(std::function<void()> job);
  void post_checkpoint();
  void checkpoint_if_due();
  void fill_fast_values();
  // Whether the filled filter rules out every value of a lookup: none is in this shard now.
  bool rules_out(const FastValues& fast) const {
    return fast_values_filled.load(std::memory_order_acquire) && rules_out_all(fast_values, fast);
  }
  Outcome<void> reload();
  Outcome<void> index_document(const IndexSchema& schema, std::int64_t id, const boost::json::object& document);
  Outcome<void> track_common_values(const IndexSchema& schema, const boost::json::object& document);
  Outcome<void> find_common_values(const IndexSchema& schema);
  Outcome<void> reindex(const IndexSchema& schema);
  Outcome<void> write(const IndexSchema& schema, const std::vector<Line>& lines, LineChunks& chunks, std::size_t shard,
                      std::int64_t first_id, Commit commit);
  Outcome<void> write_line(const IndexSchema& schema, const Line& line, std::int64_t id);
  void roll_back();
  Outcome<std::unique_ptr<Database>> take_reader(Reading reading);
  void give_back(std::unique_ptr<Database> reader, Reading reading);
  // Closes the kept readers, freeing their page caches; readers in use are kept when given back.
  void close_readers();
  Outcome<std::uint64_t> count_in_parts(Database& reader, const std::string& match, std::optional<CountHint> hint,
                                        const CountingParts& counting);
};

// The raw values that every document of the shard behind `db` has, as its `common_values` holds them.
Outcome<CommonValues> read_common_values(Database& db);

}  // namespace norvane::search_engine
