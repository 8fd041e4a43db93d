/*
 * Workers run the io_context, kept alive by a work guard, beside a blocking pool; stop releases
 * the guard, stops and joins the workers, then the pool.
 */
#include "async/runtime.h"

#include <algorithm>

namespace norvane::async {
namespace {

std::size_t or_hardware(std::size_t n) {
  return n != 0 ? n : std::max<std::size_t>(1, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(std::size_t worker_threads, std::size_t blocking_threads)
    : context_(static_cast<int>(or_hardware(worker_threads))),
      work_(boost::asio::make_work_guard(context_)),
      blocking_(or_hardware(blocking_threads)) {
  std::size_t n = or_hardware(worker_threads);
  workers_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) workers_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  work_.reset();
  context_.stop();
  for (auto& t : workers_) {
    // The joinable check and the clear let stop run twice, explicitly and then from the
    // destructor.
    if (t.joinable()) t.join();
  }
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace norvane::async
