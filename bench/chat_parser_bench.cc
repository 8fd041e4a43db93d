// Read throughput of the chat pipeline, single thread: chunks of a chat file in, records with
// their line digests and messages out. The raw JSON reader on the same lines is the baseline;
// the pipeline runs once with loose records (each line's JSON value, views taken from its keys)
// and once with the agents' own record readers, so the cost of each layer is visible side by
// side. The loose Codex corpus holds kinds the Codex model does not take, so the Codex record
// reader runs on a corpus of its own (argument 2) whose lines it accepts. The Claude Code and Codex
// model corpora hold realistic text (realistic_chats.h; NORVANE_BENCH_TEXT=small takes the 20-word
// corpus of chat_corpus.h), the loose Codex corpus the 20-word text. Last, the pipeline and
// Boost.JSON's parse in alternating rounds, whose medians and median ratio hold still on a loaded
// machine where two runs back to back do not.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "bench/realistic_chats.h"
#include "common/json/reader.h"
#include "common/parser/agent_chat.h"
#include "common/parser/chat_parser.h"
#include "common/result.h"
#include "common/tests/fake_chat_formats.h"
#include "testing/chat_corpus.h"

namespace {

using namespace norvane::common;
using namespace norvane::common::parser;

using LooseFormats = ChatFormats<testing::FakeCodexFormat, testing::FakeClaudeCodeFormat>;

constexpr std::size_t kChunk = 64 << 10;

// Argument 0: loose Codex lines; 1: Claude Code lines; 2: Codex lines of the Codex model.
const std::string& corpus(const benchmark::State& state) {
  namespace generated = norvane::testing;
  static const std::string codex = generated::chat_file(generated::corpus_bytes_per_agent(), 1, generated::codex_line);
  // The agents' own lines with realistic text, unless NORVANE_BENCH_TEXT=small asks for the 20-word
  // corpus; the loose Codex kinds have only the 20-word one.
  const bool small = norvane::bench::small_vocabulary();
  static const std::string claude =
      generated::chat_file(generated::corpus_bytes_per_agent(), 2,
                           small ? generated::claude_code_line : norvane::bench::realistic_claude_code_line);
  static const std::string codex_model =
      generated::chat_file(generated::corpus_bytes_per_agent(), 3,
                           small ? generated::codex_model_line : norvane::bench::realistic_codex_line);
  switch (state.range(0)) {
    case 0:
      return codex;
    case 1:
      return claude;
    default:
      return codex_model;
  }
}

SourceKind source_of(const benchmark::State& state) {
  return state.range(0) == 1 ? SourceKind::claude_code : SourceKind::codex;
}

// Calls `visit(line)` with each line of `text`, its CR LF or LF removed.
template <typename F>
void for_each_line(std::string_view text, F&& visit) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    visit(line);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// The foundation layer: each line through the JSON reader, nothing else.
void BM_RawJsonRead(benchmark::State& state) {
  const std::string& text = corpus(state);
  for (auto _ : state) {
    for_each_line(text, [](std::string_view line) { benchmark::DoNotOptimize(json::read(line, json::kCodexLine)); });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::string(to_string(source_of(state))));
}

// The reference: Boost.JSON's own DOM parse of each line, its default allocator.
void BM_BoostJsonParse(benchmark::State& state) {
  const std::string& text = corpus(state);
  for (auto _ : state) {
    for_each_line(text, [](std::string_view line) {
      boost::json::error_code ec;
      benchmark::DoNotOptimize(boost::json::parse(line, ec));
    });
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetLabel(std::string(to_string(source_of(state))));
}

// The pipeline over `text`: 64 KiB chunks pushed, the records of each chunk taken and projected;
// the number of messages, or the error.
template <typename Formats>
norvane::Result<std::size_t> pipeline_messages(SourceKind source, ParseMode mode, std::string_view text) {
  BasicSourceChatParser<Formats> parser(source, mode);
  std::size_t messages = 0;
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    auto pushed = parser.push(text.substr(at, kChunk));
    if (!pushed.ok()) return norvane::Unexpected(norvane::Error(pushed.error().message()));
    messages += parser.take_records().into_search_messages()->size();
  }
  auto rest = parser.finish();
  if (!rest.ok()) return norvane::Unexpected(norvane::Error(rest.error().message()));
  return messages + rest->into_search_messages()->size();
}

template <typename Formats>
void run_pipeline(benchmark::State& state, const char* records) {
  const SourceKind source = source_of(state);
  const ParseMode mode = state.range(1) == 0 ? ParseMode::reader : ParseMode::search;
  const std::string& text = corpus(state);
  std::size_t messages = 0;
  for (auto _ : state) {
    auto parsed = pipeline_messages<Formats>(source, mode, text);
    if (!parsed) return state.SkipWithError(parsed.error().message().c_str());
    messages = *parsed;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["messages"] = static_cast<double>(messages);
  state.SetLabel(std::string(to_string(source)) + (mode == ParseMode::reader ? " reader, " : " search, ") + records);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The search-mode pipeline with the agents' records against Boost.JSON's parse of the same lines,
// a round of each in turn, so that both see the same load: the medians of the rounds' MB/s and the
// median of the rounds' ratios (the pipeline's speed over Boost.JSON's).
void BM_PipelineVsBoostJson(benchmark::State& state) {
  constexpr int kRounds = 7;
  const SourceKind source = source_of(state);
  const std::string& text = corpus(state);
  const double mb = static_cast<double>(text.size()) / 1e6;
  auto seconds = [](auto&& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    std::vector<double> boost_rates, pipeline_rates, ratios;
    for (int round = 0; round < kRounds; ++round) {
      const double boost_s = seconds([&] {
        for_each_line(text, [](std::string_view line) {
          boost::json::error_code ec;
          benchmark::DoNotOptimize(boost::json::parse(line, ec));
        });
      });
      norvane::Result<std::size_t> parsed = 0;
      const double pipeline_s = seconds([&] { parsed = pipeline_messages<AgentFormats>(source, ParseMode::search, text); });
      if (!parsed) return state.SkipWithError(parsed.error().message().c_str());
      boost_rates.push_back(mb / boost_s);
      pipeline_rates.push_back(mb / pipeline_s);
      ratios.push_back(boost_s / pipeline_s);
    }
    state.counters["boost_json_MB_per_s"] = median(boost_rates);
    state.counters["pipeline_MB_per_s"] = median(pipeline_rates);
    state.counters["pipeline_vs_boost_json"] = median(ratios);
  }
  state.SetLabel(std::string(to_string(source)) + " search, agent records, " + std::to_string(kRounds) + " rounds each");
}

BENCHMARK(BM_BoostJsonParse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawJsonRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_ChatPipelineLooseRecords(benchmark::State& state) { run_pipeline<LooseFormats>(state, "loose records"); }
void BM_ChatPipelineAgentRecords(benchmark::State& state) { run_pipeline<AgentFormats>(state, "agent records"); }

BENCHMARK(BM_ChatPipelineLooseRecords)
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChatPipelineAgentRecords)
    ->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PipelineVsBoostJson)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
