// Reading Codex payload lines (session metadata, turn context, response items) with parse_record,
// beside the raw JSON reader on the same lines, and the search-mode stripper.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "common/codex/codex_record.h"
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

std::string envelope(std::string_view type, const std::string& payload) {
  return R"({"timestamp":"2026-03-01T09:00:02.000Z","type":")" + std::string(type) + R"(","payload":)" + payload + "}";
}

// A chat-shaped mix: one session line and one turn context per 50 lines, the rest messages with
// text and image parts, function calls and their outputs.
std::vector<std::string> chat_lines() {
  std::mt19937 rng(11);
  std::vector<std::string> lines;
  for (int turn = 0; turn < 20; ++turn) {
    lines.push_back(envelope(
        "session_meta",
        R"({"id":"s","session_id":"s","timestamp":"2026-03-01T09:00:00Z","cwd":"/home/dev/app","originator":"o",)"
        R"("cli_version":"1","source":"cli","model_provider":"p","base_instructions":{"text":")" +
            random_text(rng, 2000) + R"("},"git":{"repository_url":"https://example.com/a.git"},"history_mode":"h"})"));
    lines.push_back(envelope(
        "turn_context",
        R"({"cwd":"/home/dev/app","approval_policy":"never","sandbox_policy":{"type":"read-only"},"model":"m",)"
        R"("collaboration_mode":{"mode":"default","settings":{"model":"m","reasoning_effort":null,)"
        R"("developer_instructions":null}},"summary":"auto"})"));
    for (int i = 0; i < 16; ++i) {
      lines.push_back(envelope("response_item", R"({"type":"message","role":"assistant","content":[)"
                                                R"({"type":"output_text","text":")" +
                                                    random_text(rng, 800) +
                                                    R"("},{"type":"input_image","image_url":"data:image/png;base64,)" +
                                                    random_text(rng, 400) + R"("}]})"));
      lines.push_back(envelope("response_item", R"({"type":"function_call","call_id":"c","name":"shell","arguments":")" +
                                                    random_text(rng, 200) + R"("})"));
      lines.push_back(envelope("response_item", R"({"type":"function_call_output","call_id":"c","output":")" +
                                                    random_text(rng, 1500) + R"("})"));
    }
  }
  return lines;
}

std::int64_t total_bytes(const std::vector<std::string>& lines) {
  std::int64_t total = 0;
  for (const auto& line : lines) total += static_cast<std::int64_t>(line.size());
  return total;
}

void BM_CodexChatJsonRead(benchmark::State& state) {
  static const auto lines = chat_lines();
  for (auto _ : state) {
    for (const auto& line : lines) benchmark::DoNotOptimize(json::read(line, json::kCodexLine));
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}
BENCHMARK(BM_CodexChatJsonRead);

void BM_CodexChatParseRecord(benchmark::State& state) {
  static const auto lines = chat_lines();
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto record = codex::parse_record(i + 1, lines[i]);
      if (!record) state.SkipWithError("line did not read");
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}
BENCHMARK(BM_CodexChatParseRecord);

void BM_CodexChatParseRecordForSearch(benchmark::State& state) {
  static const auto lines = chat_lines();
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      auto record = codex::parse_record(i + 1, lines[i]);
      if (!record) state.SkipWithError("line did not read");
      benchmark::DoNotOptimize(codex::strip_search_media(std::move(*record)));
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}
BENCHMARK(BM_CodexChatParseRecordForSearch);

}  // namespace

BENCHMARK_MAIN();
