// Reading Claude Code attachment lines (parse, typed read through the 27-kind dispatch, comparison
// with the line), beside the raw JSON reader on the same lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "common/claude/claude_code_record.h"
#include "common/json/reader.h"

namespace {

using namespace norvane::common;

std::string random_text(std::mt19937& rng, std::size_t length) {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,;:/-_";
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) text.push_back(kAlphabet[rng() % kAlphabet.size()]);
  return text;
}

std::string line(std::string_view attachment, int i) {
  return R"({"type":"attachment","parentUuid":"p)" + std::to_string(i) + R"(","isSidechain":false,"attachment":)" +
         std::string(attachment) + R"(,"uuid":"u)" + std::to_string(i) +
         R"(","timestamp":"2026-03-01T10:00:00.123Z","userType":"external","entrypoint":"cli","cwd":"/work/app",)"
         R"("sessionId":"s","version":"2.1.3","gitBranch":"main"})";
}

// Small attachments of kinds late and early in the dispatch, as a session writes them between turns.
std::vector<std::string> small_lines() {
  const std::string kinds[] = {
      R"({"type":"plan_mode_exit","planFilePath":"/home/me/.claude/plans/p.md","planExists":true})",
      R"({"type":"deferred_tools_delta","addedNames":["Read","Grep","Glob"],"addedLines":["Read: reads"],"removedNames":[],"readdedNames":[]})",
      R"({"type":"hook_non_blocking_error","hookName":"PostToolUse:Edit","toolUseID":"t","hookEvent":"PostToolUse","stderr":"","stdout":"ok","exitCode":1,"command":"fmt","durationMs":42})",
      R"({"type":"budget_usd","used":1.25,"total":5,"remaining":3.75})",
      R"({"type":"queued_command","prompt":"and then run the tests","commandMode":"prompt","timestamp":"2026-03-01T10:00:00Z"})",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back(line(kinds[i % std::size(kinds)], i));
  return lines;
}

// File attachments carrying 64 KB of file text each.
std::vector<std::string> file_lines() {
  std::mt19937 rng(11);
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    lines.push_back(line(R"({"type":"file","filename":"/work/app/a.py","content":{"type":"text","file":{"filePath":"/work/app/a.py","content":")" +
                             random_text(rng, 64 << 10) +
                             R"(","numLines":900,"startLine":1,"totalLines":900}},"displayPath":"a.py"})",
                         i));
  }
  return lines;
}

std::int64_t total_bytes(const std::vector<std::string>& lines) {
  std::int64_t total = 0;
  for (const auto& l : lines) total += static_cast<std::int64_t>(l.size());
  return total;
}

void run_json_read(benchmark::State& state, const std::vector<std::string>& lines) {
  for (auto _ : state) {
    for (const auto& l : lines) benchmark::DoNotOptimize(json::read(l, json::kClaudeCodeLine));
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}

void run_parse_record(benchmark::State& state, const std::vector<std::string>& lines) {
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto record = claude::parse_record(i + 1, lines[i]);
      if (!record) state.SkipWithError("line did not read");
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}

void BM_SmallAttachmentJsonRead(benchmark::State& state) {
  static const auto lines = small_lines();
  run_json_read(state, lines);
}
BENCHMARK(BM_SmallAttachmentJsonRead);

void BM_SmallAttachmentParseRecord(benchmark::State& state) {
  static const auto lines = small_lines();
  run_parse_record(state, lines);
}
BENCHMARK(BM_SmallAttachmentParseRecord);

void BM_FileAttachmentJsonRead(benchmark::State& state) {
  static const auto lines = file_lines();
  run_json_read(state, lines);
}
BENCHMARK(BM_FileAttachmentJsonRead);

void BM_FileAttachmentParseRecord(benchmark::State& state) {
  static const auto lines = file_lines();
  run_parse_record(state, lines);
}
BENCHMARK(BM_FileAttachmentParseRecord);

}  // namespace

BENCHMARK_MAIN();
