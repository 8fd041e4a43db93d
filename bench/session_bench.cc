// The path of every online request while signed in: `access_token` with a valid cached session
// (one brief lock and a copy of the token, no I/O). Baseline: locking and unlocking an
// uncontended asynchronous mutex and copying the same token, awaited the same way.
#include <benchmark/benchmark.h>

#include <string>

#include "async/mutex.h"
#include "async/runtime.h"
#include "common/base64url.h"
#include "desktop-common/account/norvane_client.h"

namespace {

using namespace norvane;

// A token that stays valid for the whole run.
std::string long_lived_token() {
  return common::base64url_encode(R"({"alg":"none"})") + "." + common::base64url_encode(R"({"exp":4102444800})") +
         "." + std::string(300, 's');
}

// Runs the benchmark loop inside one coroutine, as request code awaits the session.
template <typename Body>
void run_in_coroutine(benchmark::State& state, Body body) {
  async::Runtime runtime(1);
  auto outcome = runtime.block_on([](benchmark::State& s, Body b) -> boost::asio::awaitable<void> {
    for (auto _ : s) co_await b();
  }(state, std::move(body)));
  if (!outcome.ok()) state.SkipWithError("the benchmark's coroutine did not complete");
}

void BM_BaselineLockAndCopy(benchmark::State& state) {
  auto slot = std::make_shared<async::Mutex<std::string>>(long_lived_token());
  run_in_coroutine(state, [slot]() -> boost::asio::awaitable<void> {
    std::string copy;
    {
      auto guard = co_await slot->lock();
      copy = *guard;
    }
    benchmark::DoNotOptimize(copy);
  });
}
BENCHMARK(BM_BaselineLockAndCopy)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_AccessTokenFromCache(benchmark::State& state) {
  // No request is made: the cache answers, so the origins are never contacted.
  desktop::NorvaneClient::Options options;
  options.identity_url = "http://127.0.0.1:9";
  auto client = desktop::NorvaneClient::create_ephemeral("http://127.0.0.1:9", std::move(options));
  if (!client) {
    state.SkipWithError("could not create the client");
    return;
  }
  async::Runtime setup(1);
  auto installed = setup.block_on([](desktop::NorvaneClient c) -> boost::asio::awaitable<bool> {
    desktop::RefreshedSession session{long_lived_token(), "user_01BENCH", "bench@example.com"};
    auto cached = co_await c.install_session(std::move(session));
    co_return cached.ok();
  }(*client));
  if (!installed.ok() || !installed.value()) {
    state.SkipWithError("could not cache a session");
    return;
  }
  run_in_coroutine(state, [c = *client]() -> boost::asio::awaitable<void> {
    auto token = co_await c.access_token();
    benchmark::DoNotOptimize(token);
  });
}
BENCHMARK(BM_AccessTokenFromCache)->UseRealTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
