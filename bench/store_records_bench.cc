// Costs paid on every store change: copying the catalog for a page query, changing one entry
// while an older copy is alive, compiling a snapshot, and writing and reading it back.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop-common/store/snapshot_compilation.h"

namespace {

using namespace norvane::desktop;
namespace common_api = norvane::common_api;

ChatEntry make_entry(int i) {
  ChatEntry entry;
  entry.id = "codex/chat-" + std::to_string(i);
  entry.title = "A chat about topic " + std::to_string(i);
  entry.project = GithubProject{"user", "repo"};
  entry.revision = GitRevision{"main", std::string(40, 'a')};
  entry.local = true;
  entry.project_path = "/Users/me/work/repo";
  entry.observation = FileObservation{static_cast<std::uint64_t>(i), 1700000000, 0};
  entry.chat_ref = common_api::ChatRef{common_api::SourceKind::codex, *common_api::ChatId::from_str("chat-" + std::to_string(i))};
  entry.file_path = "/Users/me/.codex/sessions/2025/chat-" + std::to_string(i) + ".jsonl";
  return entry;
}

StoreData make_data(int chats) {
  StoreData data = StoreData::starting();
  for (int i = 0; i < chats; ++i) {
    ChatEntry entry = make_entry(i);
    std::string key = entry.id;
    data.entries.insert_or_assign(key, std::move(entry));
    data.index_facts.insert_or_assign(key, IndexFact{FileObservation{static_cast<std::uint64_t>(i), 1700000000, 0}, 0,
                                                     IndexStatus::indexed});
  }
  ChatPageResult page;
  for (int i = 0; i < 20; ++i) page.chat_keys.push_back("codex/chat-" + std::to_string(i * 7));
  page.total = static_cast<std::uint64_t>(chats);
  data.chat_results = page;
  data.session_account = "me@example.com";
  data.preferences_loaded = true;
  data.automation.upload_all = true;
  return data;
}

void BM_CatalogCopyAndChange(benchmark::State& state) {
  StoreData data = make_data(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) {
    CatalogMap view = data.entries;  // a page query's copy
    int changed = i++ % static_cast<int>(state.range(0));
    data.entries.insert_or_assign("codex/chat-" + std::to_string(changed), make_entry(changed));
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_CatalogCopyAndChange)->Arg(1000)->Arg(50000);

void BM_CompileSnapshot(benchmark::State& state) {
  StoreData data = make_data(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(compile_snapshot(data));
}
BENCHMARK(BM_CompileSnapshot)->Arg(1000)->Arg(50000);

void BM_WriteAndReadSnapshot(benchmark::State& state) {
  AppSnapshot snapshot = compile_snapshot(make_data(1000));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto text = write_snapshot(snapshot);
    bytes += text->size();
    benchmark::DoNotOptimize(read_app_snapshot_text(*text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteAndReadSnapshot);

}  // namespace

BENCHMARK_MAIN();
