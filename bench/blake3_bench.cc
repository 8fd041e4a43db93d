// BLAKE3 throughput: short lines (every line of a chat file is hashed) and large buffers
// (whole chat files). The raw C calls are the baseline the wrapper must match.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "common/blake3_hasher.h"

namespace {

std::string input(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

void BM_Blake3CApi(benchmark::State& state) {
  const std::string bytes = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, bytes.data(), bytes.size());
    uint8_t out[BLAKE3_OUT_LEN];
    blake3_hasher_finalize(&hasher, out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Blake3Digest(benchmark::State& state) {
  const std::string bytes = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(norvane::common::blake3_digest(bytes));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// The per-line form: "blake3:" and the hex digits, built in one buffer.
void BM_Blake3PrefixedHex(benchmark::State& state) {
  const std::string bytes = input(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = "blake3:";
    norvane::common::append_hex(text, norvane::common::blake3_digest(bytes));
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// A whole file fed in the pieces a streaming reader would hand over.
void BM_Blake3Streaming64KiB(benchmark::State& state) {
  const std::string bytes = input(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t kPiece = 64 * 1024;
  for (auto _ : state) {
    norvane::common::Blake3Hasher hasher;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece)
      hasher.update(std::string_view(bytes).substr(at, kPiece));
    benchmark::DoNotOptimize(hasher.finalize());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

constexpr int64_t kLine = 1024;
constexpr int64_t kBuffer = 16 * 1024 * 1024;

BENCHMARK(BM_Blake3CApi)->Arg(kLine)->Arg(kBuffer);
BENCHMARK(BM_Blake3Digest)->Arg(kLine)->Arg(kBuffer);
BENCHMARK(BM_Blake3PrefixedHex)->Arg(kLine)->Arg(200);
BENCHMARK(BM_Blake3Streaming64KiB)->Arg(kBuffer);

}  // namespace

BENCHMARK_MAIN();
