#include "search-engine/value_filter.h"

#include <algorithm>
#include <functional>

namespace norvane::search_engine {

namespace {

// Each value sets 14 bits of one 512-bit block (one cache line), 32 bits per value: about 1 in
// 50,000 absent values looks present to all levels together at 250,000 values. A new chat's
// message-id lookup asks for 64 values in every shard; with 10 bits a value (1% a level, 4% at
// 250,000) nearly every such lookup had some value that looked present, and read the index.
constexpr std::size_t kBlockWords = 8;
constexpr std::size_t kBitsPerValue = 32;
constexpr int kBitsSet = 14;
constexpr std::size_t kFirstCapacity = 1 << 14;

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

}  // namespace

struct ValueFilter::Level {
  explicit Level(std::size_t values)
      : capacity(values),
        blocks(std::max<std::size_t>(1, values * kBitsPerValue / (kBlockWords * 64))),
        words(std::make_unique<std::atomic<std::uint64_t>[]>(blocks * kBlockWords)) {}

  std::atomic<std::uint64_t>* block(std::uint64_t hash) const {
    return &words[static_cast<std::size_t>((hash >> 32) * blocks >> 32) * kBlockWords];
  }

  const std::size_t capacity;
  std::size_t added = 0;  // by the adding thread only
  const std::size_t blocks;
  const std::unique_ptr<std::atomic<std::uint64_t>[]> words;
};

namespace {

// Picks the block, and 9 bits of hash for each bit set in it (seven from each of `bits` and `more`).
struct Hashes {
  std::uint64_t block;
  std::uint64_t bits;
  std::uint64_t more;

  std::uint64_t bit(int i) const { return (i < 7 ? bits >> (9 * i) : more >> (9 * (i - 7))) & 511; }
};

Hashes hashes(std::int64_t field_id, std::string_view value) {
  const std::uint64_t h =
      mix(std::hash<std::string_view>{}(value) ^ mix(static_cast<std::uint64_t>(field_id) + 0x9e3779b97f4a7c15ULL));
  const std::uint64_t bits = mix(h ^ 0x2545f4914f6cdd1dULL);
  return {h, bits, mix(bits ^ 0x9e3779b97f4a7c15ULL)};
}

}  // namespace

ValueFilter::ValueFilter() = default;
ValueFilter::~ValueFilter() = default;

void ValueFilter::add(std::int64_t field_id, std::string_view value) {
  std::size_t count = level_count_.load(std::memory_order_relaxed);
  if (count < kMaxLevels && (count == 0 || levels_[count - 1]->added >= levels_[count - 1]->capacity)) {
    levels_[count] = std::make_unique<Level>(kFirstCapacity << count);
    level_count_.store(++count, std::memory_order_release);
  }
  Level& level = *levels_[count - 1];
  const Hashes h = hashes(field_id, value);
  std::atomic<std::uint64_t>* block = level.block(h.block);
  for (int i = 0; i < kBitsSet; ++i) {
    const std::uint64_t bit = h.bit(i);
    block[bit >> 6].fetch_or(std::uint64_t{1} << (bit & 63), std::memory_order_relaxed);
  }
  ++level.added;
}

// The bits of a value are set before the write that holds it commits, and SQLite's commit and the
// start of a read transaction order memory, so a reader's snapshot never holds a value whose bits
// it cannot see.
bool ValueFilter::may_contain(std::int64_t field_id, std::string_view value) const {
  const std::size_t count = level_count_.load(std::memory_order_acquire);
  const Hashes h = hashes(field_id, value);
  for (std::size_t l = 0; l < count; ++l) {
    const std::atomic<std::uint64_t>* block = levels_[l]->block(h.block);
    bool all = true;
    for (int i = 0; i < kBitsSet && all; ++i) {
      const std::uint64_t bit = h.bit(i);
      all = (block[bit >> 6].load(std::memory_order_relaxed) >> (bit & 63)) & 1;
    }
    if (all) return true;
  }
  return false;
}

}  // namespace norvane::search_engine
