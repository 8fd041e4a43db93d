#pragma once

#include <cstddef>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "async/oneshot.h"
#include "async/task.h"
#include "async/task_outcome.h"
#include "common/error.h"

namespace norvane::async {

// Runs `work` on `pool` (for blocking calls: file system, child processes, heavy computation)
// and waits for it without holding a runtime thread. An exception escaping `work` becomes a
// failed outcome. Cancelling the wait does not stop `work`; its result is then dropped.
template <typename F, typename R = std::invoke_result_t<F&>>
boost::asio::awaitable<TaskOutcome<R>> spawn_blocking(boost::asio::thread_pool& pool, F work) {
  auto [tx, rx] = oneshot<TaskOutcome<R>>();
  boost::asio::post(pool, [work = std::move(work), tx = std::move(tx)]() mutable {
    TaskOutcome<R> outcome;
    try {
      if constexpr (std::is_void_v<R>) {
        work();
        outcome = TaskOutcome<R>::completed({});
      } else {
        outcome = TaskOutcome<R>::completed(work());
      }
    } catch (const std::exception& e) {
      outcome = TaskOutcome<R>::failed(Error("task failed", Error(e.what())));
    } catch (...) {
      outcome = TaskOutcome<R>::failed(Error("task failed", Error("unknown exception")));
    }
    (void)tx.send(std::move(outcome));
  });
  auto result = co_await rx.recv();
  // Without a result the pool was shut down before running `work`.
  if (!result) co_return TaskOutcome<R>::cancelled();
  co_return std::move(*result);
}

// One asynchronous runtime: an io_context run by worker threads, plus a pool for blocking work.
// Stopping (explicitly or on destruction) stops both and joins their threads; tasks still
// suspended then are abandoned.
class Runtime {
 public:
  // 0 threads means one per hardware thread (at least one).
  explicit Runtime(std::size_t worker_threads = 0, std::size_t blocking_threads = 0);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }

  template <typename T>
  Task<T> spawn(boost::asio::awaitable<T> body) {
    return async::spawn(executor(), std::move(body));
  }

  template <typename F>
  auto spawn_blocking(F work) {
    return async::spawn_blocking(blocking_, std::move(work));
  }

  // Runs `body` as a task and blocks the calling thread (never a runtime thread) until it ends.
  template <typename T>
  TaskOutcome<T> block_on(boost::asio::awaitable<T> body);

  void stop();

 private:
  template <typename T>
  static boost::asio::awaitable<void> join_into(Task<T> task, std::promise<TaskOutcome<T>> out) {
    out.set_value(co_await task.join());
  }

  boost::asio::io_context context_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  boost::asio::thread_pool blocking_;
  std::vector<std::thread> workers_;
};

template <typename T>
TaskOutcome<T> Runtime::block_on(boost::asio::awaitable<T> body) {
  std::promise<TaskOutcome<T>> done;
  auto future = done.get_future();
  async::spawn(executor(), join_into(spawn(std::move(body)), std::move(done)));
  return future.get();
}

}  // namespace norvane::async
