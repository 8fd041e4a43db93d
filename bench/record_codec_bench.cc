// Reading chat lines through the record codec (parse, typed read, comparison with the line),
// beside the raw JSON reader on the same lines.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/record_lines.h"
#include "common/codec/codec.h"
#include "common/codex/codex_record.h"
#include "common/json/reader.h"

namespace bench_records {

using namespace norvane::common;

// A message with content parts, shaped like the agents' large lines.
struct TextPart {
  std::string text;
};
constexpr auto codec_schema(codec::Type<TextPart>) {
  return codec::record<TextPart>("struct variant Part::Text", codec::open, codec::required("text", &TextPart::text));
}
struct ImagePart {
  std::string image_url;
  std::optional<std::string> detail;
};
constexpr auto codec_schema(codec::Type<ImagePart>) {
  return codec::record<ImagePart>("struct variant Part::Image", codec::open,
                                  codec::required("image_url", &ImagePart::image_url),
                                  codec::omitted_when_none("detail", &ImagePart::detail));
}
struct Part : std::variant<TextPart, ImagePart> {
  using variant::variant;
};
constexpr auto codec_schema(codec::Type<Part>) { return codec::tagged<Part>("Part", "type", {"text", "image"}); }
struct Message {
  std::string role;
  std::optional<std::string> id;
  std::vector<Part> content;
  std::optional<std::uint64_t> tokens;
};
constexpr auto codec_schema(codec::Type<Message>) {
  return codec::record<Message>("struct Message", codec::closed, codec::required("role", &Message::role),
                                codec::omitted_when_none("id", &Message::id),
                                codec::required("content", &Message::content),
                                codec::omitted_when_none("tokens", &Message::tokens));
}

}  // namespace bench_records

namespace {

using namespace norvane::common;
using namespace norvane::bench;

std::vector<std::string> envelope_lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < 1000; ++i) {
    lines.push_back(R"({"timestamp":"2026-01-02T03:04:05.678Z","ordinal":)" + std::to_string(i) +
                    R"(,"metadata":{"client_authored":true,"fallback_token_limit_override":4096},)"
                    R"("type":"inter_agent_communication_metadata","payload":{"trigger_turn":false}})");
  }
  return lines;
}

std::vector<std::string> message_lines() {
  std::mt19937 rng(7);
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i) {
    std::string line = R"({"role":"assistant","id":"m)" + std::to_string(i) + R"(","content":[)";
    for (int p = 0; p < 4; ++p) {
      if (p > 0) line += ",";
      line += R"({"type":"text","text":")" + random_ascii(rng, 500) + R"("})";
    }
    line += R"(],"tokens":1234})";
    lines.push_back(std::move(line));
  }
  return lines;
}

// One line holding a 4 MB base64 image.
std::vector<std::string> image_lines() {
  std::mt19937 rng(9);
  return {R"({"role":"user","content":[{"type":"text","text":"see"},{"type":"image","image_url":"data:image/png;base64,)" +
          random_ascii(rng, 4 << 20) + R"(","detail":"high"}]})"};
}

void run_codec(benchmark::State& state, const std::vector<std::string>& lines) {
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto value = json::read(line, json::kCodexLine);
      auto message = codec::read<bench_records::Message>(*value);
      if (!message || !codec::matches(*message, *value)) state.SkipWithError("line did not round-trip");
      benchmark::DoNotOptimize(message);
    }
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
}

void BM_EnvelopeJsonRead(benchmark::State& state) {
  static const auto lines = envelope_lines();
  run_json_read(state, lines, json::kCodexLine);
}
BENCHMARK(BM_EnvelopeJsonRead);

void BM_EnvelopeParseRecord(benchmark::State& state) {
  static const auto lines = envelope_lines();
  run_parse_record(state, lines, codex::parse_record);
}
BENCHMARK(BM_EnvelopeParseRecord);

void BM_MessageJsonRead(benchmark::State& state) {
  static const auto lines = message_lines();
  run_json_read(state, lines, json::kCodexLine);
}
BENCHMARK(BM_MessageJsonRead);

void BM_MessageCodec(benchmark::State& state) {
  static const auto lines = message_lines();
  run_codec(state, lines);
}
BENCHMARK(BM_MessageCodec);

void BM_ImageJsonRead(benchmark::State& state) {
  static const auto lines = image_lines();
  run_json_read(state, lines, json::kCodexLine);
}
BENCHMARK(BM_ImageJsonRead);

void BM_ImageCodec(benchmark::State& state) {
  static const auto lines = image_lines();
  run_codec(state, lines);
}
BENCHMARK(BM_ImageCodec);

}  // namespace

BENCHMARK_MAIN();
