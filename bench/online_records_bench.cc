// Reading online search answers into records, against reading the same text into JSON values
// only; and deriving project identities from Git remotes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common-api/json_text.h"
#include "common-api/online_records.h"
#include "common-api/project_id.h"
#include "common/json/reader.h"

namespace {

using namespace norvane::common_api;

// An answer of 20 messages, as one page of online search returns.
const std::string& search_answer() {
  // Built once by the lambda; each message carries a 64-character id (62 'a' plus a number from 10
  // to 29) and 400 characters of text.
  static const std::string text = [] {
    std::string out = R"({"messages":[)";
    for (int i = 0; i < 20; ++i) {
      if (i > 0) out += ',';
      std::string hex = std::string(62, 'a') + std::to_string(10 + i);
      // The chat id ends in a 12-digit number that differs per message.
      out += R"({"message_id":"msg_)" + hex + R"(","source":"codex","chat_id":"019a2b3c-4d5e-7f60-8a9b-)" +
             std::to_string(100000000000 + i) +
             R"(","role":"assistant","timestamp":"2026-01-02T03:04:05.678+00:00","text":")" + std::string(400, 'x') +
             R"(","parent_chat_id":null,"agent_path":"agents/reviewer","agent_nickname":null})";
    }
    return out + "]}";
  }();
  return text;
}

void BM_ReadValueOnly(benchmark::State& state) {
  const std::string& text = search_answer();
  for (auto _ : state) {
    auto value = norvane::common::json::read(text, norvane::common::json::kOwnRecord);
    benchmark::DoNotOptimize(value);
  }
  // Bytes per second come from the same text as in the typed read below, so the two rates compare
  // directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Twenty messages per iteration, turned into a per-second rate over the elapsed time.
  state.counters["messages/s"] = benchmark::Counter(20.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadValueOnly);

void BM_ReadSearchMessagesResponse(benchmark::State& state) {
  const std::string& text = search_answer();
  for (auto _ : state) {
    // The full read into typed records; its gap to BM_ReadValueOnly is the cost beyond building
    // JSON values.
    auto response = read_json_text<SearchMessagesResponse>(text);
    if (!response.ok()) state.SkipWithError(response.error().message().c_str());
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["messages/s"] = benchmark::Counter(20.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadSearchMessagesResponse);

void BM_ProjectIdFromRemote(benchmark::State& state) {
  // Five remote shapes: an HTTPS URL, scp-style syntax, SSH with a port and nested groups, a host
  // with escaped non-ASCII bytes, and a local path.
  const std::vector<std::string> remotes = {"https://github.com/Owner/Repo.git", "git@github.com:Owner/Repo.git",
                                            "ssh://git@gitlab.example.com:2222/group/sub/Repo.git",
                                            "https://b\xc3\xbc" "cher.example/Repo", "/srv/git/Repo.git"};
  for (auto _ : state) {
    for (const auto& remote : remotes) benchmark::DoNotOptimize(project_id_from_remote(remote));
  }
  // Counts every remote converted, five per iteration, as a per-second rate.
  state.counters["remotes/s"] =
      benchmark::Counter(static_cast<double>(remotes.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProjectIdFromRemote);

}  // namespace

// Uses the library's plain main rather than the quiet runner of the other benches.
BENCHMARK_MAIN();
