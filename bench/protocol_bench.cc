// Reading the worker's update lines: the parent reads one per store change, each carrying the whole
// snapshot. The strict record reader is measured against the raw JSON reader on the same lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "common/json/reader.h"
#include "macos/protocol.h"

namespace {

using namespace norvane::desktop;
using norvane::macos::WorkerUpdate;
namespace common_api = norvane::common_api;

ChatEntry make_entry(int i) {
  ChatEntry entry;
  entry.id = "codex/chat-" + std::to_string(i);
  entry.title = "A chat about topic " + std::to_string(i) + " with a title of ordinary length";
  entry.project = GithubProject{"user", "repo"};
  entry.revision = GitRevision{"main", std::string(40, 'a')};
  entry.local = true;
  entry.project_path = "/home/me/work/repo";
  entry.observation = FileObservation{static_cast<std::uint64_t>(i), 1700000000, 0};
  entry.chat_ref =
      common_api::ChatRef{common_api::SourceKind::codex, *common_api::ChatId::from_str("chat-" + std::to_string(i))};
  entry.file_path = "/home/me/.codex/sessions/2025/chat-" + std::to_string(i) + ".jsonl";
  return entry;
}

// A full snapshot: a page of 20 chats, 20 search results and 100 notifications.
AppSnapshot full_snapshot() {
  AppSnapshot snapshot = AppSnapshot::initial();
  snapshot.lifecycle = Lifecycle::regular;
  for (int i = 0; i < 20; ++i) {
    snapshot.chats.push_back(make_entry(i));
    snapshot.search_results.push_back(ChatSearchResult{"message-" + std::to_string(i), make_entry(100 + i),
                                                       "assistant", "2026-01-02T03:04:05.678+00:00",
                                                       std::string(300, 'x') + " a found passage"});
  }
  for (std::uint64_t i = 0; i < 100; ++i) {
    push_notification(snapshot.notifications,
                      Notification{i + 1, NotificationKind::action_failed("Norvane is busy. Try this action again."),
                                   1700000000.25});
  }
  return snapshot;
}

const std::vector<std::string>& lines() {
  static const std::vector<std::string> out = [] {
    std::vector<std::string> lines;
    WorkerUpdate update{0, full_snapshot()};
    for (int i = 0; i < 16; ++i) {
      update.processed = static_cast<std::uint64_t>(i);
      update.snapshot.revision = static_cast<std::uint64_t>(i);
      std::string line;
      if (!append_json(line, update).ok()) std::abort();
      lines.push_back(std::move(line));
    }
    return lines;
  }();
  return out;
}

std::int64_t bytes_of(const std::vector<std::string>& all) {
  std::int64_t total = 0;
  for (const auto& line : all) total += static_cast<std::int64_t>(line.size());
  return total;
}

// Baseline: the same lines into generic JSON values.
void BM_RawJsonRead(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    for (const auto& line : all) benchmark::DoNotOptimize(norvane::common::json::read(line, norvane::common::json::kOwnLine));
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(all));
}
BENCHMARK(BM_RawJsonRead);

void BM_WorkerUpdateRead(benchmark::State& state) {
  const auto& all = lines();
  for (auto _ : state) {
    for (const auto& line : all) {
      auto update = norvane::macos::read_worker_update(line);
      if (!update) state.SkipWithError(update.error().chain().c_str());
      benchmark::DoNotOptimize(update);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes_of(all));
}
BENCHMARK(BM_WorkerUpdateRead);

void BM_WorkerUpdateWrite(benchmark::State& state) {
  WorkerUpdate update{3, full_snapshot()};
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::string line;
    line.reserve(128);
    benchmark::DoNotOptimize(append_json(line, update));
    bytes += static_cast<std::int64_t>(line.size());
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WorkerUpdateWrite);

}  // namespace

BENCHMARK_MAIN();
