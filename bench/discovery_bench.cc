// Chat discovery over a generated home: a cold run (every file inspected) against the same
// run's baseline of the chat reader over the same Claude Code bytes plus the Codex head reads,
// and a second run with nothing changed, which the inspect cache answers without reading.
// NORVANE_BENCH_CHATS sets the number of chat files (default 2,000; 20,000 for the full run),
// four Claude Code files to each Codex file, about 40 KB each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "desktop-common/discovery/discovery.h"
#include "testing/chat_corpus.h"

namespace {

namespace fs = std::filesystem;
using namespace norvane;
using common_api::SourceKind;

constexpr std::size_t kFileBytes = 40'000;

std::size_t chat_count() {
  const char* text = std::getenv("NORVANE_BENCH_CHATS");
  long value = text ? std::strtol(text, nullptr, 10) : 2000;
  return static_cast<std::size_t>(value > 0 ? value : 2000);
}

// The generated home, made once and removed at exit.
struct Home {
  fs::path root;
  std::vector<fs::path> claude_code;
  std::vector<fs::path> codex;
  std::uint64_t bytes = 0;

  Home() {
    std::string pattern = "/tmp/norvane-discovery-bench-XXXXXX";
    root = ::mkdtemp(pattern.data());
    std::size_t count = chat_count();
    fs::create_directories(root / ".codex");
    std::ofstream index(root / ".codex" / "session_index.jsonl");
    for (std::size_t i = 0; i < count; ++i) {
      bool codex_file = i % 5 == 4;
      fs::path path;
      std::string text;
      if (codex_file) {
        std::string id = testing::chat_uuid(i);
        path = root / ".codex" / "sessions" / ("d" + std::to_string(i % 30)) / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
        text = testing::codex_session_meta(id) + testing::chat_file(kFileBytes, i, testing::codex_model_line);
        index << R"({"id":")" << id << R"(","thread_name":"Chat )" << i << "\"}\n";
        codex.push_back(path);
      } else {
        path = root / ".claude" / "projects" / ("-p" + std::to_string(i % 40)) / ("c" + std::to_string(i) + ".jsonl");
        text = testing::chat_file(kFileBytes, i, testing::claude_code_line);
        claude_code.push_back(path);
      }
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << text;
      bytes += text.size();
    }
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Home& home() {
  static Home h;
  return h;
}

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

long peak_rss_kb() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// What discovery cannot avoid: the chat reader over every Claude Code file, and the first line
// of every Codex file.
void BM_ReaderBaseline(benchmark::State& state) {
  Home& h = home();
  for (auto _ : state) {
    std::size_t events = 0;
    for (const fs::path& path : h.claude_code) {
      auto reader = desktop::chat_reader(path, SourceKind::claude_code);
      for (auto event = reader->next_event(); event.ok() && *event; event = reader->next_event()) ++events;
    }
    std::string line;
    for (const fs::path& path : h.codex) {
      std::ifstream in(path);
      std::getline(in, line);
      events += line.size();
    }
    benchmark::DoNotOptimize(events);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes));
}
BENCHMARK(BM_ReaderBaseline)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DiscoveryCold(benchmark::State& state) {
  Home& h = home();
  long rss_before = rss_kb();
  std::size_t found = 0;
  for (auto _ : state) {
    desktop::InspectCache cache;
    auto result = desktop::discover_traces_in(h.root, &cache);
    if (!result.ok()) state.SkipWithError(result.error().display().c_str());
    found = result.ok() ? result->traces.size() : 0;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * h.bytes));
  state.counters["chats"] = static_cast<double>(found);
  state.counters["peak_rss_growth_MB"] = static_cast<double>(peak_rss_kb() - rss_before) / 1024.0;
}
BENCHMARK(BM_DiscoveryCold)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_DiscoveryUnchanged(benchmark::State& state) {
  Home& h = home();
  desktop::InspectCache cache;
  auto first = desktop::discover_traces_in(h.root, &cache);
  if (!first.ok()) state.SkipWithError(first.error().display().c_str());
  for (auto _ : state) benchmark::DoNotOptimize(desktop::discover_traces_in(h.root, &cache));
  state.counters["chats"] = static_cast<double>(first.ok() ? first->traces.size() : 0);
}
BENCHMARK(BM_DiscoveryUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
