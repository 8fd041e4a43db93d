// Reading Codex payload lines (session metadata, turn context, response items) with parse_record,
// beside the raw JSON reader on the same lines, and the search-mode stripper.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/record_lines.h"
#include "common/codex/codex_record.h"
#include "common/json/reader.h"

namespace {

using namespace norvane::common;
using namespace norvane::bench;

// Wraps a payload in the timestamped envelope with the given record type.
std::string envelope(std::string_view type, const std::string& payload) {
  return R"({"timestamp":"2026-03-01T09:00:02.000Z","type":")" + std::string(type) + R"(","payload":)" + payload + "}";
}

// A chat-shaped mix: one session line and one turn context per 50 lines, the rest messages with
// text and image parts, function calls and their outputs.
std::vector<std::string> chat_lines() {
  // Fixed seed, so the corpus and its byte totals repeat exactly from run to run.
  std::mt19937 rng(11);
  std::vector<std::string> lines;
  // 20 turns of 2 + 16 × 3 = 50 lines give 1,000 lines.
  for (int turn = 0; turn < 20; ++turn) {
    // The 2,000-character base instructions make each session line the largest single record.
    lines.push_back(envelope(
        "session_meta",
        R"({"id":"s","session_id":"s","timestamp":"2026-03-01T09:00:00Z","cwd":"/home/dev/app","originator":"o",)"
        R"("cli_version":"1","source":"cli","model_provider":"p","base_instructions":{"text":")" +
            random_ascii(rng, 2000) + R"("},"git":{"repository_url":"https://example.com/a.git"},"history_mode":"h"})"));
    lines.push_back(envelope(
        "turn_context",
        R"({"cwd":"/home/dev/app","approval_policy":"never","sandbox_policy":{"type":"read-only"},"model":"m",)"
        R"("collaboration_mode":{"mode":"default","settings":{"model":"m","reasoning_effort":null,)"
        R"("developer_instructions":null}},"summary":"auto"})"));
    for (int i = 0; i < 16; ++i) {
      // Each message carries a text part and an input_image data URL, which the search variant
      // hands to strip_search_media.
      lines.push_back(envelope("response_item", R"({"type":"message","role":"assistant","content":[)"
                                                R"({"type":"output_text","text":")" +
                                                    random_ascii(rng, 800) +
                                                    R"("},{"type":"input_image","image_url":"data:image/png;base64,)" +
                                                    random_ascii(rng, 400) + R"("}]})"));
      // The arguments field is a JSON string holding random text, not nested JSON.
      lines.push_back(envelope("response_item", R"({"type":"function_call","call_id":"c","name":"shell","arguments":")" +
                                                    random_ascii(rng, 200) + R"("})"));
      // Function outputs are the longest response items, at 1,500 characters.
      lines.push_back(envelope("response_item", R"({"type":"function_call_output","call_id":"c","output":")" +
                                                    random_ascii(rng, 1500) + R"("})"));
    }
  }
  return lines;
}

void BM_CodexChatJsonRead(benchmark::State& state) {
  // Generated once on first call; each benchmark function holds its own static copy.
  static const auto lines = chat_lines();
  run_json_read(state, lines, json::kCodexLine);
}
BENCHMARK(BM_CodexChatJsonRead);

void BM_CodexChatParseRecord(benchmark::State& state) {
  static const auto lines = chat_lines();
  run_parse_record(state, lines, codex::parse_record);
}
BENCHMARK(BM_CodexChatParseRecord);

void BM_CodexChatParseRecordForSearch(benchmark::State& state) {
  static const auto lines = chat_lines();
  // Each parsed record is moved into strip_search_media and the result kept observable, so the
  // stripping cannot be optimized away.
  run_parse_record(state, lines, codex::parse_record, [](codex::CodexRecord& record) {
    benchmark::DoNotOptimize(codex::strip_search_media(std::move(record)));
  });
}
BENCHMARK(BM_CodexChatParseRecordForSearch);

}  // namespace

BENCHMARK_MAIN();
