#pragma once

// Helpers of the record reader benchmarks: lines held in memory, read once per iteration either
// by the raw JSON reader or by a record reader, with the lines' bytes as bytes processed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/reader.h"

namespace norvane::bench {

// Letters, digits and punctuation that need no escaping inside a JSON string.
inline std::string random_ascii(std::mt19937& rng, std::size_t length) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:/-_";
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) text.push_back(kAlphabet[rng() % kAlphabet.size()]);
  return text;
}

inline std::int64_t total_bytes(const std::vector<std::string>& lines) {
  std::int64_t total = 0;
  for (const auto& line : lines) total += static_cast<std::int64_t>(line.size());
  return total;
}

// The baseline the record readers are compared with: the JSON value of each line, nothing more.
inline void run_json_read(benchmark::State& state, const std::vector<std::string>& lines,
                          const common::json::ReadOptions& options) {
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(common::json::read(line, options));
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}

// Reads each line with `parse(line_number, text)` (numbered from 1) and hands the record to `use`;
// a line that does not read ends the run with its error.
template <typename Parse, typename Use>
void run_parse_record(benchmark::State& state, const std::vector<std::string>& lines, Parse parse, Use use) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto record = parse(i + 1, lines[i]);
      if (!record) {
        state.SkipWithError(record.error().message().c_str());
        return;
      }
      use(*record);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}

template <typename Parse>
void run_parse_record(benchmark::State& state, const std::vector<std::string>& lines, Parse parse) {
  run_parse_record(state, lines, parse, [](auto& record) { benchmark::DoNotOptimize(record); });
}

}  // namespace norvane::bench
