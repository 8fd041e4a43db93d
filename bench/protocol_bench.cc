// Reading the worker's update lines: the parent reads one per store change, each carrying the whole
// snapshot. The strict record reader is measured against the raw JSON reader on the same lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "bench/full_snapshot.h"
#include "macos/protocol.h"

namespace {

using namespace norvane::desktop;
using norvane::bench::full_snapshot;
using norvane::macos::WorkerUpdate;

const std::vector<std::string>& lines() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> lines;
    WorkerUpdate update{0, full_snapshot()};
    for (int i = 0; i < 16; ++i) {
      update.processed = static_cast<std::uint64_t>(i);
      update.snapshot.revision = static_cast<std::uint64_t>(i);
      std::string line;
      if (!append_json(line, update).ok()) std::abort();
      lines.push_back(std::move(line));
    }
    return lines;
  }();
  return out;
}

std::int64_t bytes_of(const std::vector<std::string>& all) {
  std::int64_t total = 0;
  for (const auto& line : all) total += static_cast<std::int64_t>(line.size());
  return total;
}

// Baseline: the same lines into generic JSON values.
void BM_RawJsonRead(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    for (const auto& line : all) benchmark::DoNotOptimize(norvane::common::json::read(line, norvane::common::json::kOwnLine));
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(all));
}
BENCHMARK(BM_RawJsonRead);

void BM_WorkerUpdateRead(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    for (const auto& line : all) {
      auto update = norvane::macos::read_worker_update(line);
      if (!update) state.SkipWithError(update.error().chain().c_str());
      benchmark::DoNotOptimize(update);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(all));
}
BENCHMARK(BM_WorkerUpdateRead);

void BM_WorkerUpdateWrite(benchmark::State& state) {
  WorkerUpdate update{3, full_snapshot()};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::string line;
    line.reserve(128);
    benchmark::DoNotOptimize(append_json(line, update));
    bytes += static_cast<std::int64_t>(line.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WorkerUpdateWrite);

}  // namespace

BENCHMARK_MAIN();
