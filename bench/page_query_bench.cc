// What a keystroke costs the worker: taking a page-query input under the store lock, resolving
// both pages from the catalog (listing and text match), and one change-and-publish cycle.
#include <benchmark/benchmark.h>

#include <string>

#include "desktop-common/store/application_store.h"

namespace {

using namespace norvane::desktop;
namespace common_api = norvane::common_api;

ApplicationStore make_store(int chats) {
  ApplicationStore store = ApplicationStore::create();
  store.commit([&](StoreData& data) {
    for (int i = 0; i < chats; ++i) {
      ChatEntry entry;
      entry.id = "codex/chat-" + std::to_string(i);
      entry.chat_ref = common_api::ChatRef{common_api::SourceKind::codex, *common_api::ChatId::from_str("chat-" + std::to_string(i))};
      entry.title = "A chat about topic " + std::to_string(i);
      entry.project = i % 3 == 0 ? ProjectInfo(GithubProject{"user", "repo-" + std::to_string(i % 50)})
                                 : ProjectInfo(LocalDirectoryProject{"/Users/me/work/dir-" + std::to_string(i % 40)});
      entry.local = true;
      entry.observation = FileObservation{1000, 1'700'000'000 + static_cast<std::uint64_t>(i), 0};
      entry.modified_at = ModifiedAt{1'700'000'000 + i, 0};
      ApplicationStore::insert_catalog_entry(data, entry.id, entry);
      data.backup_facts.insert_or_assign(entry.id, BackupFact{entry.observation, i % 2 == 0});
    }
  });
  return store;
}

void BM_QueryInput(benchmark::State& state) {
  ApplicationStore store = make_store(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(store.query_input());
}
BENCHMARK(BM_QueryInput)->Arg(1000)->Arg(20000);

void BM_ResolveListing(benchmark::State& state) {
  ApplicationStore store = make_store(static_cast<int>(state.range(0)));
  QueryInput input = store.query_input();
  for (auto _ : state) benchmark::DoNotOptimize(input.resolve());
  state.SetItemsProcessed(state.iterations() * state.range(0));  // chats/s
}
BENCHMARK(BM_ResolveListing)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The first resolution after the catalog changed: one row rewritten before each pass, so the
// listing kept between passes is built again every time.
void BM_ResolveListingAfterChange(benchmark::State& state) {
  ApplicationStore store = make_store(static_cast<int>(state.range(0)));
  StoreData data = store.read([](const StoreData& d) { return d; });
  ChatEntry changed = *data.entries.find(std::string("codex/chat-0"));
  for (auto _ : state) {
    changed.title += 'x';
    data.entries.insert_or_assign(changed.id, changed);
    QueryInput input{data.chat_request, data.project_request, CatalogView(data), 0, 0};
    benchmark::DoNotOptimize(input.resolve());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));  // chats/s
}
BENCHMARK(BM_ResolveListingAfterChange)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ResolveTextMatch(benchmark::State& state) {
  ApplicationStore store = make_store(static_cast<int>(state.range(0)));
  QueryInput input = store.query_input();
  input.chat.query = "Topic 12";
  for (auto _ : state) benchmark::DoNotOptimize(input.resolve());
  state.SetItemsProcessed(state.iterations() * state.range(0));  // chats/s
}
BENCHMARK(BM_ResolveTextMatch)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

// A page request: record, compile, publish.
void BM_PageRequestCycle(benchmark::State& state) {
  ApplicationStore store = make_store(static_cast<int>(state.range(0)));
  std::uint64_t number = 0;
  for (auto _ : state) {
    auto recorded = store.request_chat_page_scoped(number++ % 5, "topic", ChatFilter::all, std::nullopt, std::nullopt);
    benchmark::DoNotOptimize(recorded);
  }
}
BENCHMARK(BM_PageRequestCycle)->Arg(1000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
