// Reading Claude Code attachment lines (parse, typed read through the 27-kind dispatch, comparison
// with the line), beside the raw JSON reader on the same lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/record_lines.h"
#include "common/claude/claude_code_record.h"
#include "common/json/reader.h"

namespace {

using namespace norvane::common;
using namespace norvane::bench;

// Wraps `attachment` as the raw value of the "attachment" key, so it must already be JSON object
// text; only parentUuid "p<i>" and uuid "u<i>" change with `i`, and every other field is the same
// on each line.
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
  // `i % 5` cycles through the kinds in order, so the 1,000 lines hold 200 of each kind.
  for (int i = 0; i < 1000; ++i) lines.push_back(line(kinds[i % std::size(kinds)], i));
  return lines;
}

// File attachments carrying 64 KB of file text each.
std::vector<std::string> file_lines() {
  // A fixed seed gives the same file text on every run, so results from separate runs compare.
  std::mt19937 rng(11);
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) {
    // `64 << 10` is 65,536 random characters per line, so the 50 lines carry about 3.2 MB of file
    // text in one string field each.
    lines.push_back(line(R"({"type":"file","filename":"/work/app/a.py","content":{"type":"text","file":{"filePath":"/work/app/a.py","content":")" +
                             random_ascii(rng, 64 << 10) +
                             R"(","numLines":900,"startLine":1,"totalLines":900}},"displayPath":"a.py"})",
                         i));
  }
  return lines;
}

void BM_SmallAttachmentJsonRead(benchmark::State& state) {
  // Static, so the lines are built once per process and not again each time the framework calls
  // the benchmark.
  static const auto lines = small_lines();
  // The baseline for BM_SmallAttachmentParseRecord: the same lines through the JSON reader alone,
  // so the gap between the two is the cost of the typed read.
  run_json_read(state, lines, json::kClaudeCodeLine);
}
BENCHMARK(BM_SmallAttachmentJsonRead);

void BM_SmallAttachmentParseRecord(benchmark::State& state) {
  static const auto lines = small_lines();
  run_parse_record(state, lines, claude::parse_record);
}
BENCHMARK(BM_SmallAttachmentParseRecord);

void BM_FileAttachmentJsonRead(benchmark::State& state) {
  static const auto lines = file_lines();
  run_json_read(state, lines, json::kClaudeCodeLine);
}
BENCHMARK(BM_FileAttachmentJsonRead);

void BM_FileAttachmentParseRecord(benchmark::State& state) {
  static const auto lines = file_lines();
  // Against BM_FileAttachmentJsonRead this shows what the record model adds when almost every byte
  // sits in a single long string.
  run_parse_record(state, lines, claude::parse_record);
}
BENCHMARK(BM_FileAttachmentParseRecord);

}  // namespace

BENCHMARK_MAIN();
