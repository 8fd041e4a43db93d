// Read throughput of the chat pipeline, single thread: chunks of a chat file in, records with
// their line digests and messages out. The raw JSON reader on the same lines is the baseline;
// the pipeline runs once with loose records (each line's JSON value, views taken from its keys)
// and once with the agents' own record readers, so the cost of each layer is visible side by
// side. The loose Codex corpus holds kinds the Codex model does not take, so the Codex record
// reader runs on a corpus of its own (argument 2) whose lines it accepts.
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>

#include <string>
#include <string_view>

#include "bench/chat_corpus.h"
#include "common/json/reader.h"
#include "common/parser/agent_chat.h"
#include "common/parser/chat_parser.h"
#include "common/tests/fake_chat_formats.h"

namespace {

using namespace norvane::common;
using namespace norvane::common::parser;

using LooseFormats = ChatFormats<testing::FakeCodexFormat, testing::FakeClaudeCodeFormat>;

constexpr std::size_t kChunk = 64 << 10;

// Argument 0: loose Codex lines; 1: Claude Code lines; 2: Codex lines of the Codex model.
const std::string& corpus(const benchmark::State& state) {
  static const std::string codex = norvane::bench::chat_file(norvane::bench::corpus_bytes_per_agent(), 1,
                                                             norvane::bench::codex_line);
  static const std::string claude = norvane::bench::chat_file(norvane::bench::corpus_bytes_per_agent(), 2,
                                                              norvane::bench::claude_code_line);
  static const std::string codex_model = norvane::bench::chat_file(norvane::bench::corpus_bytes_per_agent(), 3,
                                                                   norvane::bench::codex_model_line);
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

// The pipeline: 64 KiB chunks pushed, the records of each chunk taken and projected.
template <typename Formats>
void run_pipeline(benchmark::State& state, const char* records) {
  const SourceKind source = source_of(state);
  const ParseMode mode = state.range(1) == 0 ? ParseMode::reader : ParseMode::search;
  const std::string& text = corpus(state);
  std::size_t messages = 0;
  for (auto _ : state) {
    BasicSourceChatParser<Formats> parser(source, mode);
    messages = 0;
    for (std::size_t at = 0; at < text.size(); at += kChunk) {
      auto pushed = parser.push(std::string_view(text).substr(at, kChunk));
      if (!pushed.ok()) return state.SkipWithError(pushed.error().message().c_str());
      messages += parser.take_records().into_search_messages()->size();
    }
    auto rest = parser.finish();
    if (!rest.ok()) return state.SkipWithError(rest.error().message().c_str());
    messages += rest->into_search_messages()->size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["messages"] = static_cast<double>(messages);
  state.SetLabel(std::string(to_string(source)) + (mode == ParseMode::reader ? " reader, " : " search, ") + records);
}

BENCHMARK(BM_BoostJsonParse)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RawJsonRead)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
void BM_ChatPipelineLooseRecords(benchmark::State& state) { run_pipeline<LooseFormats>(state, "loose records"); }
void BM_ChatPipelineAgentRecords(benchmark::State& state) { run_pipeline<AgentFormats>(state, "agent records"); }

BENCHMARK(BM_ChatPipelineLooseRecords)
    ->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ChatPipelineAgentRecords)
    ->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
