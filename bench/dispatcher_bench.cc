// The dispatcher's two hot paths on a full snapshot: admitting a keystroke's chat page, and merging
// one worker update. Each should cost about one snapshot copy and one comparison, the baseline.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/full_snapshot.h"
#include "macos/dispatcher.h"

namespace {

using namespace norvane::desktop;
using norvane::bench::full_snapshot;
using norvane::macos::ChatPage;
using norvane::macos::DispatcherStore;
using norvane::macos::WorkerRequest;
using norvane::macos::WorkerUpdate;

AppSnapshot worker_snapshot() {
  auto snapshot = full_snapshot();
  snapshot.session = SessionMode::signed_in_as("ada@example.com", BackupMode::local);
  snapshot.local = StatusLine::of(StatusKind::local_index_complete);
  return snapshot;
}

// Baseline: one copy of a full snapshot and one comparison with a snapshot that differs late.
void BM_SnapshotCopyAndCompare(benchmark::State& state) {
  const auto snapshot = worker_snapshot();
  auto other = snapshot;
  other.notifications.back().id += 1;
  for (auto _ : state) {
    AppSnapshot copy = snapshot;
    benchmark::DoNotOptimize(copy == other);
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SnapshotCopyAndCompare);

void BM_AcceptChatPage(benchmark::State& state) {
  auto store = DispatcherStore::create();
  store.apply_worker({0, worker_snapshot()});
  auto [requests, queued] = norvane::async::channel<WorkerRequest>(norvane::macos::kRequestQueueCapacity);
  const std::string queries[] = {"r", "ru", "rus", "rust"};
  std::size_t i = 0;
  for (auto _ : state) {
    store.accept(ChatPage{0, queries[i++ % 4], ChatFilter::all, {}, {}}, requests);
    benchmark::DoNotOptimize(queued.try_recv());  // the request writer's share
  }
}
BENCHMARK(BM_AcceptChatPage);

void BM_ApplyWorker(benchmark::State& state) {
  auto store = DispatcherStore::create();
  auto snapshot = worker_snapshot();
  std::uint64_t revision = 0;
  for (auto _ : state) {
    state.PauseTiming();
    WorkerUpdate update{0, snapshot};  // the reader's parse produces it; not the merge's cost
    update.snapshot.revision = ++revision;
    update.snapshot.catalog_total = revision;
    state.ResumeTiming();
    store.apply_worker(std::move(update));
  }
}
BENCHMARK(BM_ApplyWorker);

}  // namespace

BENCHMARK_MAIN();
