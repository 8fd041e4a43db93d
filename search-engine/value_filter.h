#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

namespace norvane::search_engine {

// A Bloom filter of the (field id, value) pairs of a shard's `raw_terms`, which answers most
// lookups of absent values (every message id of a new chat) without reading the B-tree: a pair it
// reports absent was never given, and every pair it was given is reported as maybe present. It grows by adding filters
// twice as large as the one before, so that it never has to be filled again. One thread adds, any
// number of threads ask at the same time; values of a rolled-back write stay, which only makes
// more of them "may be present".
class ValueFilter {
 public:
  ValueFilter();
  ~ValueFilter();
  ValueFilter(const ValueFilter&) = delete;
  ValueFilter& operator=(const ValueFilter&) = delete;

  // Not thread-safe against another add.
  void add(std::int64_t field_id, std::string_view value);
  bool may_contain(std::int64_t field_id, std::string_view value) const;

 private:
  struct Level;
  static constexpr std::size_t kMaxLevels = 48;
  std::array<std::unique_ptr<Level>, kMaxLevels> levels_;
  std::atomic<std::size_t> level_count_{0};
};

}  // namespace norvane::search_engine
