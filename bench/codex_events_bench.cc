// Reading Codex event lines (messages, token counts, completed thread items) with parse_record,
// beside the raw JSON reader on the same lines, and writing the completed items' JSON text.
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

// Every line shares this envelope and timestamp, so lines differ only in their payload.
std::string event(const std::string& payload) {
  return R"({"timestamp":"2026-03-01T09:00:02.000Z","type":"event_msg","payload":)" + payload + "}";
}

// Nests an item in an item_completed event, the only variant BM_CodexThreadItemJsonText
// serializes.
std::string completed(const std::string& item) {
  return event(R"({"type":"item_completed","thread_id":"th","turn_id":"tu","item":)" + item + "}");
}

// A turn-shaped mix: messages, reasoning and token counts, and completed commands, file changes
// and agent messages with their outputs.
std::vector<std::string> event_lines() {
  // A fixed seed makes the random text, and so the byte totals, the same on every run.
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  // 200 rounds of six lines give 1,200 lines, 600 of them completed items.
  for (int i = 0; i < 200; ++i) {
    lines.push_back(event(R"({"type":"user_message","message":")" + random_ascii(rng, 300) +
                          R"(","images":[],"local_images":[],"text_elements":[]})"));
    lines.push_back(event(R"({"type":"agent_reasoning","text":")" + random_ascii(rng, 400) + R"("})"));
    lines.push_back(event(
        R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":5200,"cached_input_tokens":3072,)"
        R"("output_tokens":410,"reasoning_output_tokens":128,"total_tokens":5610},"last_token_usage":)"
        R"({"input_tokens":2600,"cached_input_tokens":2048,"output_tokens":96,"reasoning_output_tokens":0,)"
        R"("total_tokens":2696},"model_context_window":272000},"rate_limits":null})"));
    // The 3,000-character command output and the 1,500-character diff make up most of each round's
    // bytes.
    lines.push_back(completed(
        R"({"type":"CommandExecution","id":"c","command":["bash","-lc","cargo test"],"cwd":"/home/dev/app",)"
        R"("parsed_cmd":[{"type":"unknown","cmd":"cargo test"}],"source":"agent","status":"completed",)"
        R"("exit_code":0,"aggregated_output":")" +
        random_ascii(rng, 3000) + R"(","duration":{"secs":4,"nanos":250000000}})"));
    lines.push_back(completed(R"({"type":"FileChange","id":"f","status":"completed","changes":{"src/a.rs":)"
                              R"({"type":"update","unified_diff":")" +
                              random_ascii(rng, 1500) + R"(","move_path":null}}})"));
    lines.push_back(completed(R"({"type":"AgentMessage","id":"a","content":[{"type":"Text","text":")" +
                              random_ascii(rng, 800) + R"("}],"phase":"final_answer"})"));
  }
  return lines;
}

void BM_CodexEventsJsonRead(benchmark::State& state) {
  // Built on first call and kept for the process, so generation stays outside every timed loop.
  static const auto lines = event_lines();
  run_json_read(state, lines, json::kCodexLine);
}
BENCHMARK(BM_CodexEventsJsonRead);

void BM_CodexEventsParseRecord(benchmark::State& state) {
  static const auto lines = event_lines();
  // Takes the identical lines as the JSON-reader benchmark above, so the two times compare
  // directly.
  run_parse_record(state, lines, codex::parse_record);
}
BENCHMARK(BM_CodexEventsParseRecord);

// The text of every completed item, as the chat model derives its tool messages.
void BM_CodexThreadItemJsonText(benchmark::State& state) {
  static const auto lines = event_lines();
  std::vector<codex::CodexRecord> records;
  // Parsed before timing; the dereference assumes every generated line parses.
  for (std::size_t i = 0; i < lines.size(); ++i) records.push_back(*codex::parse_record(i + 1, lines[i]));
  std::int64_t bytes = 0;
  std::string text;
  for (auto _ : state) {
    for (const auto& record : records) {
      const auto* event = record.item.payload<codex::EventMessage>();
      // Records that are not event messages, or events other than ItemCompleted, give null here
      // and are skipped.
      const auto* item = event ? std::get_if<codex::EventMessage::ItemCompleted>(event) : nullptr;
      if (item == nullptr) continue;
      // One reused string keeps allocation out of the loop once it has grown to the largest item.
      text.clear();
      codex::append_json_text(text, *item->item);
      // Sums output text over all iterations, so the reported rate is bytes written, not bytes
      // read.
      bytes += static_cast<std::int64_t>(text.size());
      // Keeps the serialized text observable so the append is not optimized away.
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CodexThreadItemJsonText);

}  // namespace

BENCHMARK_MAIN();
