#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/co_spawn.hpp>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/task.h"

namespace norvane::async::testing {

// A single-threaded loop the test drives by hand: after `settle()` every task has run as far
// as it can, so "still waiting" is a fact, not a matter of timing. Everything on it runs on the
// test's own thread, so fakes served from it (an HTTP server) are read without locks between
// runs. Where the code under test brings its own threads, `Runtime::block_on` is the runner.
class Loop {
 public:
  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }

  // Runs the loop, waiting for I/O and timers as needed, until `body` has ended; its value. An
  // exception escaping `body` is rethrown here. Other work on the loop is left where it stands.
  template <typename T>
  T block_on(boost::asio::awaitable<T> body) {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
    std::optional<Value> value;
    std::exception_ptr error;
    bool ended = false;
    boost::asio::co_spawn(context_, keep(std::move(body), value), [&](std::exception_ptr e) {
      error = e;
      ended = true;
    });
    context_.restart();
    while (!ended && context_.run_one() > 0) {
    }
    if (!ended) throw std::logic_error("the loop ran out of work before the body ended");
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) {
      return std::move(*value);
    }
  }

  // Runs the loop until `done()` holds, for at most `bound` so that a fault cannot hang the
  // suite; whether it holds.
  template <typename Done>
  bool run_until(Done done, std::chrono::steady_clock::duration bound = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      if (context_.stopped()) context_.restart();
      context_.run_one_for(std::chrono::milliseconds(100));
    }
    return done();
  }

  template <typename T>
  Task<T> spawn(boost::asio::awaitable<T> body) {
    return async::spawn(executor(), std::move(body));
  }

  void settle() {
    context_.restart();
    context_.poll();
  }

  // Runs `body` as far as it goes; its value, or nullopt when it is still waiting.
  template <typename T>
  std::optional<T> run(boost::asio::awaitable<T> body) {
    auto got = std::make_shared<std::optional<T>>();
    spawn(store(std::move(body), got));
    settle();
    return std::move(*got);
  }

  // The outcome of a task that must have ended by now.
  template <typename T>
  TaskOutcome<T> take(Task<T>& task) {
    auto got = run(task.join());
    EXPECT_TRUE(got.has_value()) << "task has not ended";
    return got ? std::move(*got) : TaskOutcome<T>::failed(Error("task has not ended"));
  }

 private:
  template <typename T, typename Value>
  static boost::asio::awaitable<void> keep(boost::asio::awaitable<T> body, std::optional<Value>& out) {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      out.emplace();
    } else {
      out.emplace(co_await std::move(body));
    }
  }

  template <typename T>
  static boost::asio::awaitable<void> store(boost::asio::awaitable<T> body,
                                            std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await std::move(body));
  }

  boost::asio::io_context context_;
};

}  // namespace norvane::async::testing
