#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace norvane::search_engine {

// An ingest request's line, numbered as in the request.
struct Line {
  std::string_view text;
  std::size_t number = 0;
};

// A request's lines handed out to the shards in chunks, in order: the first chunk of each shard is
// fixed (in turn from request to request, so that small requests spread), the others go to
// whichever shard asks next, so that a shard held up (by other work on the
// machine) takes fewer and the request does not wait for it. The ids of each shard still grow.
class LineChunks {
 public:
  using Range = std::pair<std::size_t, std::size_t>;

  LineChunks(std::size_t lines, std::size_t shards, std::size_t first_shard)
      : lines_(lines),
        chunk_(std::max<std::size_t>(1, lines / (shards * kChunksPerShard))),
        shards_(shards),
        first_shard_(first_shard),
        next_(shards) {}

  Range first(std::size_t shard) const { return range((shard + shards_ - first_shard_) % shards_); }
  Range take() { return stopped_.load(std::memory_order_relaxed) ? Range{lines_, lines_} : range(next_++); }
  // A shard has failed: the others finish the chunks they hold (which may hold an earlier failing
  // line) and take no more.
  void stop() { stopped_ = true; }

 private:
  // Small enough that the last chunks even the shards out, large enough to cost nothing to hand out.
  static constexpr std::size_t kChunksPerShard = 16;

  Range range(std::size_t chunk) const {
    if (chunk >= (lines_ + chunk_ - 1) / chunk_) return {lines_, lines_};
    return {chunk * chunk_, std::min(lines_, (chunk + 1) * chunk_)};
  }

  std::size_t lines_, chunk_, shards_, first_shard_;
  std::atomic<std::size_t> next_;
  std::atomic<bool> stopped_ = false;
};

// The lines of an ingest request that hold something, without the blanks around them.
std::vector<Line> request_lines(std::string_view ndjson);

}  // namespace norvane::search_engine
