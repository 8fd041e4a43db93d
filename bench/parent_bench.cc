// A keystroke through the parent, in-process: the interface writes a chat_page line, the command
// reader admits it, and the snapshot writer sends the optimistic snapshot back. The baseline is
// what the line itself costs: writing the snapshot and reading it back once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "async/runtime.h"
#include "bench/full_snapshot.h"
#include "macos/dispatcher.h"
#include "macos/ui_bridge.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

desktop::AppSnapshot worker_snapshot() {
  auto snapshot = bench::full_snapshot();
  snapshot.lifecycle = desktop::Lifecycle::regular;
  snapshot.local = desktop::StatusLine::of(desktop::StatusKind::local_index_complete);
  return snapshot;
}

// Reads one line from `fd` into `line`, keeping what follows in `buffer`.
bool read_line(int fd, std::string& buffer, std::string& line) {
  char chunk[1 << 16];
  for (;;) {
    if (auto lf = buffer.find('\n'); lf != std::string::npos) {
      line.assign(buffer, 0, lf);
      buffer.erase(0, lf + 1);
      return true;
    }
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

void BM_WriteAndReadSnapshot(benchmark::State& state) {
  const auto snapshot = worker_snapshot();
  for (auto _ : state) {
    auto line = desktop::write_snapshot(snapshot);
    benchmark::DoNotOptimize(desktop::read_app_snapshot_text(*line));
  }
}
BENCHMARK(BM_WriteAndReadSnapshot)->Unit(benchmark::kMicrosecond);

void BM_Keystroke(benchmark::State& state) {
  int to_parent[2], to_ui[2];
  if (::pipe2(to_parent, O_CLOEXEC) != 0 || ::pipe2(to_ui, O_CLOEXEC) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  async::Runtime runtime(2, 1);
  auto store = macos::DispatcherStore::create();
  store.apply_worker({0, worker_snapshot()});
  auto [requests, queued] = async::channel<macos::WorkerRequest>(macos::kRequestQueueCapacity);
  auto [shutdown, shutdown_seen] = async::oneshot();
  auto [completed, completion] = async::oneshot();
  using Stream = boost::asio::posix::stream_descriptor;
  auto reader = runtime.spawn(
      macos::command_reader(Stream(runtime.executor(), to_parent[0]), store, std::move(requests), std::move(shutdown)));
  auto writer = runtime.spawn(
      macos::snapshot_writer(Stream(runtime.executor(), to_ui[1]), store, std::move(completion), std::chrono::seconds(5)));
  // The request writer's share: take each admitted request.
  auto drain = [](async::Receiver<macos::WorkerRequest> rx) -> boost::asio::awaitable<void> {
    while (co_await rx.recv()) {
    }
  };
  auto drained = runtime.spawn(drain(std::move(queued)));

  std::string buffer, line;
  read_line(to_ui[0], buffer, line);  // the first snapshot
  const std::string queries[] = {"r", "ru", "rus", "rust"};
  std::vector<double> micros;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string action = R"({"command":"chat_page","number":0,"query":")" + queries[i++ % 4] +
                         R"(","filter":"all","project_id":null,"worktree_path":null})" "\n";
    auto start = Clock::now();
    if (::write(to_parent[1], action.data(), action.size()) != static_cast<ssize_t>(action.size()) ||
        !read_line(to_ui[0], buffer, line)) {
      state.SkipWithError("the parent stopped");
      break;
    }
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  }
  std::string quit = "{\"command\":\"quit\"}\n";
  (void)::write(to_parent[1], quit.data(), quit.size());
  (void)completed.send();
  ::close(to_parent[1]);
  while (read_line(to_ui[0], buffer, line)) {
  }
  ::close(to_ui[0]);
  (void)runtime.block_on(reader.join());
  (void)runtime.block_on(writer.join());
  (void)runtime.block_on(drained.join());
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

BENCHMARK_MAIN();
