#include "search-engine/parallel_jobs.h"

#include <boost/asio/post.hpp>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace norvane::search_engine {

namespace {

// Runs `job(i)` for every i below `count`, taken in turn by the calling thread and by helpers that
// `start` sets going with the function each runs: the caller never waits for a helper to begin,
// only for the jobs that helpers have taken.
template <class Start>
void run_in_turns(std::size_t count, const std::function<void(std::size_t)>& job, Start&& start) {
  struct Turns {
    const std::function<void(std::size_t)>* job = nullptr;  // valid until every job is done
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};

    void take() {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        (*job)(i);
        if (done.fetch_add(1) + 1 == count) done.notify_all();
      }
    }
  };
  auto turns = std::make_shared<Turns>();
  turns->job = &job;
  turns->count = count;
  for (std::size_t i = 1; i < count; ++i) start([turns] { turns->take(); });
  turns->take();
  for (std::size_t done = turns->done.load(); done < count; done = turns->done.load()) turns->done.wait(done);
}

}  // namespace

void run_shared(boost::asio::thread_pool& pool, std::size_t count, const std::function<void(std::size_t)>& job) {
  run_in_turns(count, job, [&](std::function<void()> take) { boost::asio::post(pool, std::move(take)); });
}

void run_on_new_threads(std::size_t count, const std::function<void(std::size_t)>& job) {
  run_in_turns(count, job, [](std::function<void()> take) {
    try {
      std::thread(std::move(take)).detach();
    } catch (const std::system_error&) {
    }
  });
}

}  // namespace norvane::search_engine
