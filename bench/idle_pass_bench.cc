// A background indexer pass over a home where nothing changed: every chat has an index receipt
// matching its file, so the pass must decide from the catalog alone. The chat list is handed to
// the indexer ready-made (discovery has a benchmark of its own). Reports the pass time against
// the same run's baseline, one parse of the catalog file, with the catalog parses, the bytes read
// and the pass's errors. The first pass of the process verifies the owner's index with the engine
// (one request); before the idle passes the engine is stopped, so any request would fail the pass
// and show up as an error.
//
// NORVANE_BENCH_CHATS sets the number of chats (default 2,000; 20,000 for the full run).
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "testing/chat_corpus.h"
#include "bench/quickwit_child.h"
#include "bench/process_io.h"
#include "common/blake3_hasher.h"
#include "desktop-common/local_index/background_indexer.h"

namespace {

using namespace norvane;
using namespace norvane::desktop;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::size_t chat_count() {
  const char* text = std::getenv("NORVANE_BENCH_CHATS");
  const long value = text ? std::strtol(text, nullptr, 10) : 2000;
  return static_cast<std::size_t>(value > 0 ? value : 2000);
}

using norvane::bench::read_bytes;

// The passes' events, for waiting on the end of a pass and timing it.
class PassClock {
 public:
  void operator()(const IndexingEvent& event) {
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<IndexingStarted>(event)) started_ = Clock::now();
    if (const auto* chat = std::get_if<IndexingChat>(&event); chat && !chat->result) ++errors_;
    if (const auto* chat = std::get_if<IndexingChat>(&event); chat && chat->result && !chat->result->unchanged) {
      ++changed_;
    }
    if (std::holds_alternative<IndexingFailed>(event)) ++errors_;
    if (std::holds_alternative<IndexingFinished>(event)) {
      last_ = Clock::now() - started_;
      ++finished_;
      done_.notify_all();
    }
  }
  // The duration of the `count`-th pass once it has finished.
  Clock::duration wait_pass(std::size_t count) {
    std::unique_lock lock(mutex_);
    if (!done_.wait_for(lock, std::chrono::minutes(5), [&] { return finished_ >= count; })) {
      throw std::runtime_error("the indexer pass did not finish");
    }
    return last_;
  }
  std::uint64_t errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  std::uint64_t changed() {
    std::lock_guard lock(mutex_);
    return changed_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  Clock::time_point started_;
  Clock::duration last_{};
  std::size_t finished_ = 0;
  std::uint64_t errors_ = 0;
  std::uint64_t changed_ = 0;
};

struct Home {
  std::size_t chats = chat_count();
  bench::QuickwitChild engine{"idle-pass-bench"};
  fs::path home = engine.directory / "home";
  fs::path catalog;
  std::vector<LocalTrace> traces;
  std::vector<std::string> hashes;
  std::optional<LocalIndex> index;
  ApplicationStore store = ApplicationStore::create();
  PassClock clock;
  std::optional<BackgroundIndexer> indexer;
  std::size_t passes = 0;

  Home() {
    auto base = LocalIndex::new_with_index_heap(engine.process->endpoint(), engine.directory / "state.search",
                                                common_api::Uuid{}, engine.client->index_heap_bytes());
    if (!base) throw std::runtime_error(base.error().chain());
    index.emplace(std::move(base).value());
    write_chats();
    write_catalog();
    BackgroundIndexerConfig config{AccountSource{store, "https://api.example.com", {}}, home,
                                   engine.directory / "state.json", *index,
                                   [this](const IndexingEvent& event) { clock(event); },
                                   [this](std::stop_token) -> Result<Discovery, DesktopError> { return Discovery{traces, {}}; }};
    auto started = BackgroundIndexer::start(std::move(config));
    if (!started) throw std::runtime_error(started.error().chain());
    indexer.emplace(std::move(started).value());
  }

  // Small Codex chats; their bytes are never read by an idle pass.
  void write_chats() {
    const fs::path dir = home / ".codex/sessions/2026/03/01";
    fs::create_directories(dir);
    for (std::size_t i = 0; i < chats; ++i) {
      const std::string id = testing::chat_uuid(i);
      const fs::path path = dir / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
      const std::string body = R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta"})" + std::to_string(i) + "\n";
      std::ofstream(path, std::ios::binary) << body;
      hashes.push_back(common::blake3_hex(body));
      struct stat info {};
      ::stat(path.c_str(), &info);
      LocalTrace trace;
      trace.source = common_api::SourceKind::codex;
      trace.chat_id = common_api::ChatId::from_str(id).value();
      trace.path = path.string();
      trace.title = std::string("Chat about the parser and its tests, number ") + id;
      trace.cwd = "/home/dev/projects/norvane";
      trace.modified = ModifiedAt{info.st_mtim.tv_sec, static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
      trace.size = static_cast<std::uint64_t>(info.st_size);
      traces.push_back(std::move(trace));
    }
  }

  // Every chat with a receipt matching its file, as a finished earlier pass leaves it.
  void write_catalog() {
    DesktopState state;
    state.prepare_index_receipts(true);
    if (!state.merge(traces)) throw std::runtime_error("merge failed");
    for (std::size_t i = 0; i < traces.size(); ++i) {
      const LocalTrace& trace = traces[i];
      auto hash = common_api::ContentHash::from_str(hashes[i]).value();
      if (!state.mark_indexed(trace, FileObservation::from_trace(trace).value(), hash, 12)) {
        throw std::runtime_error("receipt failed");
      }
    }
    catalog = index->originals_path();
    fs::create_directories(catalog.parent_path());
    if (!state.save(catalog)) throw std::runtime_error("catalog save failed");
  }

  // Wakes the indexer (the first pass starts on its own) and waits for the pass to end.
  Clock::duration pass() {
    if (passes > 0) indexer->wake();
    return clock.wait_pass(++passes);
  }
};

Home* the_home = nullptr;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The baseline: one parse of the catalog file.
void BM_CatalogParse(benchmark::State& state) {
  for (auto _ : state) {
    auto loaded = DesktopState::load(the_home->catalog);
    if (!loaded) state.SkipWithError("catalog load failed");
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["catalog_MB"] = static_cast<double>(fs::file_size(the_home->catalog)) / 1e6;
}

// Passes with nothing to do; the engine is stopped by now.
void BM_IdlePass(benchmark::State& state) {
  Home& h = *the_home;
  const std::uint64_t parses_before = h.index->catalog_parses();
  const std::uint64_t read_before = read_bytes();
  const std::uint64_t errors_before = h.clock.errors();
  for (auto _ : state) state.SetIterationTime(std::chrono::duration<double>(h.pass()).count());
  const double n = static_cast<double>(state.iterations());
  state.counters["parses_per_pass"] = static_cast<double>(h.index->catalog_parses() - parses_before) / n;
  state.counters["read_MB_per_pass"] = static_cast<double>(read_bytes() - read_before) / 1e6 / n;
  state.counters["errors"] = static_cast<double>(h.clock.errors() - errors_before);
  state.counters["chats"] = static_cast<double>(h.chats);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Home home;
  the_home = &home;
  const std::uint64_t read_before = read_bytes();
  const Clock::duration first = home.pass();
  std::printf("first pass of the process (engine verifies the index): %.1f ms, %llu catalog parses, %.1f MB read, "
              "%llu errors, %llu chats not answered from receipts\n",
              ms(first), static_cast<unsigned long long>(home.index->catalog_parses()),
              static_cast<double>(read_bytes() - read_before) / 1e6,
              static_cast<unsigned long long>(home.clock.errors()),
              static_cast<unsigned long long>(home.clock.changed()));
  // From here on any engine request fails, and would count as an error.
  (void)home.engine.runtime.block_on(home.engine.process->stop());
  home.engine.process.reset();
  std::printf("%zu chats, catalog %.1f MB; targets: idle pass <= 250 ms, <= 2 parses, no chat file read "
              "(read <= 3x the catalog), 0 errors\n",
              home.chats, static_cast<double>(fs::file_size(home.catalog)) / 1e6);
  benchmark::RegisterBenchmark("BM_CatalogParse", BM_CatalogParse)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("BM_IdlePass", BM_IdlePass)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  (void)home.indexer->stop_and_wait();
  return home.clock.errors() == 0 && home.clock.changed() == 0 ? 0 : 1;
}
