// A first indexing as a user gets it: the real service program (`norvane-macos` from bin/e2e/,
// beside the stand-in engine and the fake interface the end-to-end tests use) started over a home
// of generated realistic chats (realistic_chats.h) with no saved state, timed from its start to
// the first "complete" status that has nothing left to index, so discovery, the first scan and
// every pass are inside the figure. Then 100 agent searches (search_project_history over the
// local MCP server).
//
// Reports messages per second from start to complete (`messages` is what the engine holds then),
// the time until the first pass knew its chats (`discovery_s`), the service's saved state (the
// engine's index and the catalogs) over the chat files' bytes, the worker's and the engine's peak
// resident memory while indexing (`peak_rss_MB`, and each apart), their resident memory right
// after the searches (`rss_after_search_MB`), 3 s later (`rss_idle_after_search_MB`, once the
// engine has closed its idle readers) and their peak over the whole run, the searches' median and
// 99th percentile, and how often the status fell back to checking indexed chats while the first
// indexing ran (`status_fallbacks`, 0 when one pass at a time runs).
//
// NORVANE_BENCH_HOME_CHATS sets the number of chats (default 2,000, about a million messages) and
// NORVANE_BENCH_HOME_CHAT_KB their size (default 1,180, 2.4 GB in all). Writing the chats takes a
// while, so they are kept under <build>/bench-cache/service-home-<chats>-<KB> and reused; each
// repetition starts from an empty state. Remove that directory when done: it holds gigabytes.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_io.h"
#include "bench/quiet_main.h"
#include "bench/realistic_chats.h"
#include "common/tests/processes.h"
#include "macos/tests/service_harness.h"
#include "testing/chat_corpus.h"

namespace {

using namespace norvane;
namespace fs = std::filesystem;
using desktop::AppSnapshot;
using desktop::StatusKind;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  const long value = text ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : fallback;
}

// The generated home, written once and kept between runs.
struct Home {
  std::size_t chats = setting("NORVANE_BENCH_HOME_CHATS", 2'000);
  std::size_t chat_kb = setting("NORVANE_BENCH_HOME_CHAT_KB", 1'180);
  fs::path path;
  std::uint64_t chat_bytes = 0;

  Home() {
    const fs::path build = fs::read_symlink("/proc/self/exe").parent_path().parent_path();
    path = build / "bench-cache" / ("service-home-" + std::to_string(chats) + "-" + std::to_string(chat_kb));
    const fs::path done = path / "complete";
    if (!fs::exists(done)) {
      fs::remove_all(path);
      const auto started = Clock::now();
      norvane::testing::write_chat_home(path, chats, chat_kb << 10, bench::realistic_codex_line, bench::realistic_claude_code_line);
      std::ofstream(done) << chats << '\n';
      std::fprintf(stderr, "wrote %zu chats in %.0f s\n", chats,
                   std::chrono::duration<double>(Clock::now() - started).count());
    }
    chat_bytes = bench::directory_bytes(path / ".codex") + bench::directory_bytes(path / ".claude");
  }

  fs::path state() const { return path / ".local/share/norvane"; }
};

const Home& home() {
  static const Home h;
  return h;
}

std::uint64_t status_kb(pid_t pid, std::string_view name) {
  return bench::status_kb("/proc/" + std::to_string(pid) + "/status", name);
}

pid_t worker_of(pid_t service) {
  for (pid_t child : norvane::testing::descendants(service)) {
    if (macos::testing::read_file("/proc/" + std::to_string(child) + "/cmdline").find("--worker") != std::string::npos) {
      return child;
    }
  }
  throw std::runtime_error("no worker runs");
}

namespace bj = boost::json;

// The number of documents in every index the engine holds.
std::uint64_t engine_documents(std::uint16_t port) {
  using macos::testing::http_body;
  using macos::testing::http_exchange;
  std::uint64_t documents = 0;
  const bj::value indexes = bj::parse(http_body(http_exchange(port, "GET", "/api/v1/indexes")));
  for (const bj::value& index : indexes.as_array()) {
    const std::string id(index.at("index_config").at("index_id").as_string());
    const bj::value found = bj::parse(http_body(http_exchange(port, "GET", "/api/v1/" + id + "/search?query=*&max_hits=0")));
    documents += found.at("num_hits").to_number<std::uint64_t>();
  }
  return documents;
}

// Queries of one to three words of the vocabulary, common and rare.
std::vector<std::string> search_queries(std::size_t count) {
  std::mt19937_64 rng(7);
  std::vector<std::string> queries;
  for (std::size_t i = 0; i < count; ++i) {
    std::string query;
    for (std::size_t w = 0; w <= i % 3; ++w) {
      if (w > 0) query += ' ';
      query += bench::vocabulary_word(i % 2 == 0 ? rng() % 50 : 50 + rng() % 5'000);
    }
    queries.push_back(query);
  }
  return queries;
}

void BM_FirstIndexing(benchmark::State& state) {
  const Home& h = home();
  for (auto _ : state) {
    fs::remove_all(h.state());
    fs::remove(h.path / "ui.sock");  // the last run's interface socket
    macos::testing::FakeUi ui(h.path);
    const auto started = Clock::now();
    macos::testing::Service service(h.path, ui.env());
    if (!ui.accept()) throw std::runtime_error("the interface was not started");
    bool indexing_seen = false;
    std::size_t fallbacks = 0;
    std::optional<double> discovered;  // seconds until the first pass knew its chats
    ui.watch([&](const AppSnapshot& s) {
      if (s.local.kind == StatusKind::local_indexing) indexing_seen = true;
      if (indexing_seen && s.local.kind == StatusKind::checking_indexed_chats) ++fallbacks;
      const auto& progress = s.local.index_metrics.progress;
      if (!discovered && progress && progress->total > 0) {
        discovered = std::chrono::duration<double>(Clock::now() - started).count();
      }
    });
    auto complete = ui.next_snapshot(
        [](const AppSnapshot& s) {
          return s.local.kind == StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
                 s.activities.scan == desktop::Activity::idle;
        },
        2h);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!complete) throw std::runtime_error("indexing did not complete:\n" + ui.last_line());
    const pid_t worker = worker_of(service.pid());
    const pid_t engine = service.ready_quickwit();
    const auto mb = [](std::uint64_t kb) { return static_cast<double>(kb) / 1024.0; };
    const double worker_peak = mb(status_kb(worker, "VmHWM:"));
    const double engine_peak = mb(status_kb(engine, "VmHWM:"));
    const std::uint64_t messages = engine_documents(service.quickwit_port());
    const std::uint64_t index_bytes = bench::directory_bytes(h.state());

    std::vector<double> times;
    for (const std::string& query : search_queries(100)) {
      const auto asked = Clock::now();
      const std::string answer = macos::testing::post_mcp(
          service.mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_project_history","arguments":{"query":")" +
                                  query + R"("}}})");
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
      if (answer.find("\"results\"") == std::string::npos) throw std::runtime_error("a search failed: " + answer);
    }
    std::sort(times.begin(), times.end());
    const double worker_rss = mb(status_kb(worker, "VmRSS:"));
    const double engine_rss = mb(status_kb(engine, "VmRSS:"));
    const double peak_after = mb(status_kb(worker, "VmHWM:") + status_kb(engine, "VmHWM:"));
    // The engine closes its readers (and unmaps the index) once no search has come for 2 s.
    std::this_thread::sleep_for(3s);
    const double idle_rss = mb(status_kb(worker, "VmRSS:") + status_kb(engine, "VmRSS:"));
    ui.quit();
    service.wait_exit(5min);

    state.SetIterationTime(seconds);
    state.counters["seconds"] = seconds;
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["messages_per_s"] = static_cast<double>(messages) / seconds;
    state.counters["chat_MB"] = static_cast<double>(h.chat_bytes) / 1e6;
    state.counters["index_per_chat_byte"] = static_cast<double>(index_bytes) / static_cast<double>(h.chat_bytes);
    state.counters["discovery_s"] = discovered.value_or(0);
    state.counters["peak_rss_MB"] = worker_peak + engine_peak;
    state.counters["worker_peak_rss_MB"] = worker_peak;
    state.counters["engine_peak_rss_MB"] = engine_peak;
    state.counters["rss_after_search_MB"] = worker_rss + engine_rss;
    state.counters["engine_rss_after_search_MB"] = engine_rss;
    state.counters["rss_idle_after_search_MB"] = idle_rss;
    state.counters["peak_rss_after_search_MB"] = peak_after;
    state.counters["search_p50_ms"] = times[times.size() / 2];
    state.counters["search_p99_ms"] = times[times.size() * 99 / 100];
    state.counters["status_fallbacks"] = static_cast<double>(fallbacks);
  }
  fs::remove_all(h.state());
}
BENCHMARK(BM_FirstIndexing)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
