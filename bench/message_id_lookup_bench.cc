// The cost of one message-id lookup end to end, as the background indexer pays it before sending a
// new chat: 32 lookups of 64 ids one after another (a chat of about 2,000 messages), through the
// client, against the stand-in search engine started as the worker starts it. The ids are new, so
// the engine's filter rules them out and reads nothing: what is measured is the cost of a request
// itself (connection, parsing, planning, the shards' fan-out, the answer and its reading).
// Reports microseconds per lookup.
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/quickwit_child.h"
#include "bench/quiet_main.h"

namespace {

using namespace norvane;
using Clock = std::chrono::steady_clock;

constexpr int kLookupsPerChat = 32;

bench::QuickwitChild& engine() {
  static bench::QuickwitChild child("message-id-lookup-bench");
  return child;
}

boost::asio::awaitable<Result<std::size_t>> look_up_chat(search::QuickwitClient client, std::string index_id,
                                                         std::uint64_t chat) {
  std::size_t found = 0;
  for (int lookup = 0; lookup < kLookupsPerChat; ++lookup) {
    std::vector<std::string> ids;
    for (int k = 0; k < 64; ++k) {
      ids.push_back("new-" + std::to_string(chat) + "-" + std::to_string(lookup) + "-" + std::to_string(k));
    }
    auto answer = co_await client.existing_message_ids(index_id, std::move(ids));
    if (!answer) co_return Unexpected(std::move(answer).error());
    found += answer->size();
  }
  co_return found;
}

// The client on a runtime of `state.range(0)` threads (0: the harness's single-threaded one);
// the worker's runtime has one per hardware thread.
void BM_NewChatLookups(benchmark::State& state) {
  bench::QuickwitChild& e = engine();
  std::optional<async::Runtime> own;
  if (state.range(0) > 0) own.emplace(static_cast<std::size_t>(state.range(0)), 1);
  async::Runtime& runtime = own ? *own : e.runtime;
  std::uint64_t chat = 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    auto found = runtime.block_on(look_up_chat(*e.client, e.index_id, chat++));
    if (!found.ok() || !found.value().ok()) throw std::runtime_error("a lookup failed");
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  state.counters["us_per_lookup"] = us / static_cast<double>(chat * kLookupsPerChat);
}
BENCHMARK(BM_NewChatLookups)->Arg(0)->Arg(8)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return norvane::bench::run_quietly(argc, argv); }
