#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "search-engine/doc_mapping.h"
#include "search-engine/http_error.h"
#include "search-engine/sqlite.h"
#include "search-engine/stored_document.h"

namespace norvane::search_engine {

// A terms aggregation on one raw text field.
struct TermsAggregation {
  std::string name;
  std::string field;
  std::uint64_t size = 10;
  bool show_term_doc_count_error = false;
};

struct SearchRequest {
  std::string query;
  std::uint64_t max_hits = 20;
  std::uint64_t start_offset = 0;
  std::optional<TermsAggregation> aggregation;
};

struct TermsBucket {
  std::string key;
  std::uint64_t doc_count = 0;
};

struct SearchResult {
  std::uint64_t num_hits = 0;
  std::vector<std::string> hits;  // stored documents as compact JSON
  std::vector<TermsBucket> buckets;
  std::uint64_t sum_other_doc_count = 0;
};

enum class Commit { auto_commit, wait_for };

// Raw values (field id, value) that every document of an index has.
using CommonValues = std::vector<std::pair<std::int64_t, std::string>>;

// One index's documents in a SQLite database (WAL mode): the documents as received, and every
// indexed term (default-tokenized text and raw values) in one FTS5 table; the values of fast raw
// fields also in an ordinary table for exact lookups.
// Safe to use from several threads: writes are serialised, searches use their own connections.
class IndexStore {
 public:
  // Opens or creates the store in `directory` (created with its parents).
  static Outcome<std::unique_ptr<IndexStore>> open(const std::string& directory, DocMapping mapping);
  ~IndexStore();

  // Takes a new mapping for documents ingested from now on.
  Outcome<void> update_mapping(DocMapping mapping);

  // Ingests newline-delimited JSON documents in one transaction; all or nothing. Returns the
  // number of documents.
  Outcome<std::uint64_t> ingest(std::string_view ndjson, Commit commit);

  Outcome<SearchResult> search(const SearchRequest& request);

  // How many matches are worth counting in parts, each on a connection of its own.
  struct CountingParts {
    std::int64_t most = 4;
    std::int64_t min_documents = 25000;  // per part
    double min_matches = 20000;          // per part, as guessed from the page
  };
  void set_counting_parts(CountingParts parts) { counting_ = parts; }

 private:
  struct Schema {
    DocMapping mapping;
    std::map<std::string, std::int64_t> raw_ids;   // raw text fields
    std::map<std::string, int> fts_columns;        // default-tokenized text fields
    std::set<std::int64_t> fast_ids;               // raw fields that are also fast
  };
  IndexStore(std::string path, std::unique_ptr<Database> writer);
  Outcome<void> assign_fields(DocMapping mapping);
  Outcome<void> index_document(const Schema& schema, std::int64_t id, const boost::json::object& document);
  Outcome<void> reindex();
  Outcome<void> find_common_values();
  Outcome<void> track_common_values(const Schema& schema, std::int64_t id, const boost::json::object& document);
  // Connections for exact-value lookups, and for searches that read posting lists.
  enum class Reading { lookup, postings };
  Outcome<std::unique_ptr<Database>> take_reader(Reading reading);
  // The matches among the newest documents, down to `lowest_id`.
  struct CountHint {
    std::uint64_t matches = 0;
    std::int64_t lowest_id = 0;
  };
  Outcome<std::uint64_t> count_in_parts(Database& reader, const std::string& match, std::optional<CountHint> hint);
  void give_back(std::unique_ptr<Database> reader, Reading reading);

  std::string path_;
  std::mutex write_mutex_;
  std::unique_ptr<Database> writer_;
  Statement insert_doc_, insert_term_, insert_text_, insert_common_, delete_common_, mark_common_;
  CommonValues common_values_;  // as in `common_values`, guarded by write_mutex_
  std::vector<bool> shared_scratch_;  // which of them the document being written has
  std::string raw_column_;  // reused for every document
  DocumentCompressor compressor_;
  static constexpr std::size_t kParseBufferBytes = 64 << 10;
  std::unique_ptr<unsigned char[]> parse_buffer_ = std::make_unique<unsigned char[]>(kParseBufferBytes);
  CountingParts counting_;
  std::mutex readers_mutex_;
  std::vector<std::unique_ptr<Database>> readers_[2];
  std::shared_mutex schema_mutex_;
  std::shared_ptr<const Schema> schema_;
};

}  // namespace norvane::search_engine
