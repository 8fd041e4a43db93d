// Decoding a snapshot line in the interface against a bare Boost.JSON parse of the same line.
// The typical line (~40 KB) must decode in at most 1 ms and the heavy one (20 hits of 64 KiB)
// in at most 25 ms, each at most 2.5 times the bare parse.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>

#include "ui/records/snapshot.h"

namespace {

namespace bj = boost::json;
using norvane::ui::decode_snapshot;

bj::object chat(int i) {
  return bj::object{
      {"id", "codex/019a" + std::to_string(i)},
      {"title", "Refactor the indexing pipeline so that large chats stream " + std::to_string(i)},
      {"source", i % 2 ? "codex" : "claude-code"},
      {"project", bj::object{{"kind", "github"}, {"user", "octo"}, {"repo", "tool"}}},
      {"revision", bj::object{{"kind", "git"}, {"branch", "main"}, {"commit", "0123456789abcdef0123456789abcdef01234567"}}},
      {"project_path", "/home/me/src/tool"},
      {"local", true},
      {"uploaded", false},
      {"index_status", "indexed"},
      {"backup_current", false},
      {"archive_status", "active"},
  };
}

bj::object page() {
  return bj::object{{"number", 0}, {"size", 20}, {"total", 400}, {"loading", false}, {"request_id", 7}, {"query", "index"},
                    {"filter", "all"}};
}

std::string line(std::size_t hits, std::size_t hit_bytes) {
  bj::array chats, results, cleanup;
  for (int i = 0; i < 20; ++i) chats.push_back(chat(i));
  std::string text;
  while (text.size() < hit_bytes) text += "The indexer streams each message in chunks and never loads a whole file. ";
  text.resize(hit_bytes);
  for (std::size_t i = 0; i < hits; ++i) {
    results.push_back(bj::object{{"id", "m" + std::to_string(i)}, {"chat", chat(static_cast<int>(i))}, {"role", "assistant"},
                                 {"timestamp", "2026-01-02T03:04:05.123+00:00"}, {"text", text}});
  }
  for (int i = 0; i < 10; ++i) cleanup.push_back(chat(100 + i));
  bj::object o{
      {"instance_id", "6f1c2b8e-1d3a-4c5b-9e7f-0a1b2c3d4e5f"},
      {"revision", 1234},
      {"lifecycle", "regular"},
      {"session", bj::object{{"status", "signed_in"}, {"account", "me@example.com"}, {"backup", "cloud"}}},
      {"account_generation", 1},
      {"activities", bj::object{{"account", "idle"}, {"scan", "idle"}, {"cleanup", "idle"}, {"setup", "idle"}}},
      {"preferences_pending", 0},
      {"updater", bj::object{{"available", false}, {"request_id", 0}, {"completed_id", 0}}},
      {"mcp", bj::object{{"codex", "installed"}, {"claude_code", "missing"}}},
      {"mcp_setup", bj::object{{"codex", false}, {"claude_code", false}}},
      {"local", bj::parse(R"({"kind":"local_indexing","metrics":{"progress":{"completed":3,"total":9},"checked":4,"changing":1,"new_messages":7,"errors":0}})")},
      {"turbo", bj::object{{"enabled", true}, {"cpu_percent", 12.5}, {"memory_bytes", 1 << 28}}},
      {"upload", bj::parse(R"({"kind":"backup_coverage","backed_up":5,"eligible":8,"total":9,"changing":1})")},
      {"account_status", nullptr},
      {"setup_status", nullptr},
      {"chats", chats},
      {"search_results", results},
      {"search_notices", bj::parse(R"([{"kind":"local_index","notice":{"kind":"stale","minutes":12}}])")},
      {"chat_page", page()},
      {"projects", bj::array{}},
      {"project_page", page()},
      {"selected_chat", chat(1)},
      {"related", bj::object{{"parent", nullptr}, {"chats", bj::array{chat(2), chat(3)}},
                             {"page", bj::object{{"number", 0}, {"size", 20}, {"total", 2}}}}},
      {"catalog_loaded", true},
      {"catalog_total", 400},
      {"cleanup", bj::parse(R"({"kind":"ready","files":3,"bytes":1500000})")},
      {"cleanup_chats", cleanup},
      {"cleanup_page", page()},
      {"cleanup_scope", "thirty_days"},
      {"notifications", bj::parse(R"([{"id":1,"kind":{"kind":"copied","subject":"commit"},"published_at":1.5}])")},
  };
  return bj::serialize(o);
}

const std::string& typical() {
  static const std::string text = line(20, 1024);
  return text;
}
const std::string& heavy() {
  static const std::string text = line(20, 64 * 1024);
  return text;
}

void BM_BareParse(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(bj::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["line_bytes"] = static_cast<double>(text.size());
}

void BM_Decode(benchmark::State& state, const std::string& text) {
  if (!decode_snapshot(text).ok()) state.SkipWithError("the line does not decode");
  for (auto _ : state) benchmark::DoNotOptimize(decode_snapshot(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK_CAPTURE(BM_BareParse, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Decode, typical, typical())->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BareParse, heavy, heavy())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, heavy, heavy())->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
