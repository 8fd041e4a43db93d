// Reading agent-like chat lines into values and writing them back, against the raw tokenizer.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <random>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "search/navigation/bounded_json.h"

namespace {

using namespace norvane::common::json;

// Each character is drawn from the alphabet with the caller's generator, so a fixed seed gives the
// same text on every run and in every benchmark that reads it.
std::string random_text(std::mt19937& rng, std::size_t length) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:/-_(){}";
  std::string text;
  text.reserve(length + 8);
  for (std::size_t i = 0; i < length; ++i) text.push_back(kAlphabet[rng() % kAlphabet.size()]);
  // The suffix adds three JSON escape sequences to every generated string, so each reader has to
  // unescape string values rather than copy them through.
  text += "\\n\\\"\\u00e9";
  return text;
}

// A mix of short event lines, medium messages, tool calls with nested arguments and a few large
// outputs, roughly as a chat file holds them.
const std::vector<std::string>& corpus() {
  // Built once, on first call, from the fixed seed 42, so all three line benchmarks read the same
  // 2,000 lines.
  static const std::vector<std::string> lines = [] {
    std::mt19937 rng(42);
    std::vector<std::string> out;
    for (int i = 0; i < 2000; ++i) {
      std::string line;
      // i % 4 gives 500 lines of each of the four shapes. The tool results carry 8,000 random
      // characters each against 120 to 600 in the others, so they make up most of the corpus
      // bytes.
      switch (i % 4) {
        case 0:
          line = R"({"timestamp":"2026-01-02T03:04:05.678Z","type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
                 std::to_string(rng() % 100000) + R"(,"cached_input_tokens":1024,"output_tokens":77,"reasoning_output_tokens":0,"total_tokens":4096},"model_context_window":272000},"rate_limits":{"primary":{"used_percent":12.5,"window_minutes":300}}}})";
          break;
        case 1:
          line = R"({"timestamp":"2026-01-02T03:04:05.678Z","type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
                 random_text(rng, 600) + R"("}]}})";
          break;
        case 2:
          // This shape also puts a number in exponent form in the usage object, so the readers'
          // float path is exercised as well.
          line = R"({"parentUuid":"7d1f0c6e-8b1a-4c57-9a3e-2f9f6a0d1b22","isSidechain":false,"type":"assistant","message":{"id":"msg_01","type":"message","role":"assistant","model":"m","content":[{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":")" +
                 random_text(rng, 120) + R"(","timeout":120000,"description":"run"}}],"usage":{"input_tokens":3,"output_tokens":5,"cache_read_input_tokens":1.5e3}},"uuid":"u","timestamp":"2026-01-02T03:04:05.678Z"})";
          break;
        default:
          line = R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":")" +
                 random_text(rng, 8000) + R"("}]},"uuid":"u2","timestamp":"2026-01-02T03:04:05.678Z"})";
      }
      out.push_back(std::move(line));
    }
    return out;
  }();
  return lines;
}

// The sum is taken again on each call. SetBytesProcessed multiplies it by the iteration count,
// because every iteration reads the whole corpus.
std::int64_t corpus_bytes() {
  std::int64_t total = 0;
  for (const auto& line : corpus()) total += static_cast<std::int64_t>(line.size());
  return total;
}

void BM_BoostJsonParse(benchmark::State& state) {
  for (auto _ : state) {
    // The baseline: Boost.JSON builds a full value for each line, for comparison with the
    // project's reader below.
    for (const auto& line : corpus()) benchmark::DoNotOptimize(boost::json::parse(line));
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_BoostJsonParse);

void BM_ReadLines(benchmark::State& state) {
  for (auto _ : state) {
    for (const auto& line : corpus()) benchmark::DoNotOptimize(read(line, kCodexLine));
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_ReadLines);

// A round trip per line: read, write into the reused string, read the result again and compare.
// The clear() keeps the string's capacity, so later lines do not pay for growing it.
void BM_ReadWriteCompare(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (const auto& line : corpus()) {
      auto value = read(line, kCodexLine);
      out.clear();
      write(*value, out);
      auto again = read(out, kCodexLine);
      // Passing the comparison to DoNotOptimize keeps the second read and the equality check from
      // being optimised away.
      benchmark::DoNotOptimize(*again == *value);
    }
  }
  state.SetBytesProcessed(state.iterations() * corpus_bytes());
}
BENCHMARK(BM_ReadWriteCompare);

// A tool output of just under 1 MiB that stays within the navigation limits: 3,300 matches of a
// code search, 5 values each.
const std::string& tool_output() {
  static const std::string text = [] {
    std::mt19937 rng(7);
    std::string out = R"({"matches":[)";
    for (int i = 0; i < 3'300; ++i) {
      if (i > 0) out += ',';
      // The score is "0." followed by the unpadded number, so a draw of 42 gives 0.42 and one of 7
      // gives 0.7.
      out += R"({"file":"src/module_)" + std::to_string(i) + R"(.cc","line":)" + std::to_string(rng() % 5000) +
             R"(,"text":")" + random_text(rng, 240) + R"(","score":0.)" + std::to_string(rng() % 1000) + "}";
    }
    out += "]}";
    return out;
  }();
  return text;
}

// The bounded reader against the common reader on the same text; the bounded one should keep at
// least half the speed.
void BM_ToolOutputCommonReader(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read(tool_output()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tool_output().size()));
}
BENCHMARK(BM_ToolOutputCommonReader);

void BM_ToolOutputBoundedReader(benchmark::State& state) {
  // The parse is checked once before timing. If the bounded reader refuses the text, the run is
  // marked as an error instead of timing a rejection.
  if (!norvane::search::navigation::json_value::parse(tool_output())) state.SkipWithError("outside the limits");
  for (auto _ : state) benchmark::DoNotOptimize(norvane::search::navigation::json_value::parse(tool_output()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * tool_output().size()));
}
BENCHMARK(BM_ToolOutputBoundedReader);

}  // namespace

// The library's default main runs these benchmarks, with no quiet wrapper.
BENCHMARK_MAIN();
