// Reading Claude Code lines through the record model (parse, typed read, comparison with the
// line), beside the raw JSON reader on the same lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/record_lines.h"
#include "common/claude/chat_services.h"
#include "common/claude/claude_code_record.h"
#include "common/json/reader.h"

namespace {

using namespace norvane::common;
using namespace norvane::bench;

// The fields shared by every line, with no braces and no leading or trailing comma, so each use
// places it after a comma and follows it with one.
const std::string kShared =
    R"("isSidechain":false,"uuid":"5d1c2f0e-8a57-4c1e-9d44-2b8f0a6c7e11","timestamp":"2026-03-04T05:06:07.890Z",)"
    R"("userType":"external","entrypoint":"cli","cwd":"/Users/dev/project","sessionId":"0b6e1a52-7f3d-4f55-8b0e-5a9d3c2e1f00",)"
    R"("version":"2.1.3","gitBranch":"main")";

// A chat-like mix: prompts, assistant replies with thinking and tool calls, tool results.
std::vector<std::string> make_lines() {
  // A fixed seed keeps the random text identical from run to run.
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  // Each round adds three lines, so there are 900 in all: a 200-character prompt, an assistant
  // reply with 600 + 300 + 400 characters of thinking, signature and text, and a tool result
  // carrying 2,000 characters twice.
  for (int i = 0; i < 300; ++i) {
    lines.push_back(R"({"type":"user","parentUuid":null,)" + kShared + R"(,"message":{"role":"user","content":")" +
                    random_ascii(rng, 200) + R"("}})");
    lines.push_back(
        R"({"type":"assistant","parentUuid":"p",)" + kShared + R"(,"requestId":"req_1","message":{"model":"claude-x",)"
        R"("id":"msg_1","type":"message","role":"assistant","content":[{"type":"thinking","thinking":")" +
        random_ascii(rng, 600) + R"(","signature":")" + random_ascii(rng, 300) + R"("},{"type":"text","text":")" +
        random_ascii(rng, 400) + R"("},{"type":"tool_use","id":"toolu_1","name":"Bash","input":{"command":"make test"}}],)"
        R"("stop_reason":"tool_use","stop_sequence":null,"stop_details":null,"usage":{"input_tokens":10,)"
        R"("cache_creation_input_tokens":0,"cache_read_input_tokens":30000,"output_tokens":700,"service_tier":"standard",)"
        R"("cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0}}}})");
    // The tool output appears both in the message's tool_result content and in toolUseResult's
    // stdout, so it is read twice per line.
    lines.push_back(R"({"type":"user","parentUuid":"a",)" + kShared +
                    R"(,"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":")" +
                    random_ascii(rng, 2000) + R"(","is_error":false}]},"toolUseResult":{"stdout":")" +
                    random_ascii(rng, 2000) + R"(","stderr":"","interrupted":false,"isImage":false,"noOutputExpected":false}})");
  }
  return lines;
}

void BM_JsonReaderOnly(benchmark::State& state) {
  // Not static, unlike the attachment benchmarks: the lines are rebuilt on each call of the
  // function, before the measured loop runs.
  const std::vector<std::string> lines = make_lines();
  run_json_read(state, lines, json::kClaudeCodeLine);
}
BENCHMARK(BM_JsonReaderOnly)->Unit(benchmark::kMillisecond);

void BM_ParseRecord(benchmark::State& state) {
  const std::vector<std::string> lines = make_lines();
  run_parse_record(state, lines, claude::parse_record);
  // An iteration-invariant rate multiplies 900 by the iteration count and divides by the elapsed
  // time, giving lines per second.
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseRecord)->Unit(benchmark::kMillisecond);

void BM_ParseRecordForSearch(benchmark::State& state) {
  const std::vector<std::string> lines = make_lines();
  // Every parsed record passes through the callback; DoNotOptimize keeps the strip from being
  // dropped. The gap against BM_ParseRecord is the cost of strip_search_media.
  run_parse_record(state, lines, claude::parse_record, [](claude::ClaudeCodeRecord& record) {
    claude::strip_search_media(record);
    benchmark::DoNotOptimize(record);
  });
}
BENCHMARK(BM_ParseRecordForSearch)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
