#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a search asks of an index and what it answers, for the index and its shards alike.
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

}  // namespace norvane::search_engine
