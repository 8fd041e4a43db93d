#pragma once

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

namespace norvane::bench {

// Runs the registered benchmarks with only warnings logged: the engine and client log an event
// per request, which would drown the report.
inline int run_quietly(int argc, char** argv) {
  spdlog::set_level(std::getenv("NORVANE_BENCH_LOG") ? spdlog::level::info : spdlog::level::warn);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace norvane::bench
