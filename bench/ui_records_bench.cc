// Decoding a snapshot line in the interface against a bare Boost.JSON parse of the same line.
// The typical line (~40 KB) must decode in at most 1 ms and the heavy one (20 hits of 64 KiB)
// in at most 25 ms, each at most 2.5 times the bare parse.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "bench/ui_snapshot_lines.h"
#include "ui/records/snapshot.h"

namespace {

namespace bj = boost::json;
using norvane::ui::decode_snapshot;
using namespace norvane::bench::ui_lines;

void BM_BareParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(bj::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["line_bytes"] = static_cast<double>(text.size());
}

void BM_Decode(benchmark::State& state, const std::string& text) {
  if (!decode_snapshot(text).ok()) state.SkipWithError("the line does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(decode_snapshot(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_BareParse, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareParse, heavy, heavy())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, heavy, heavy())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
