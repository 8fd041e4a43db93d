#pragma once

#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/task.h"

namespace norvane::async::testing {

// A single-threaded loop the test drives by hand: after `settle()` every task has run as far
// as it can, so "still waiting" is a fact, not a matter of timing.
class Loop {
 public:
  boost::asio::any_io_executor executor() { return context_.get_executor(); }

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
  template <typename T>
  static boost::asio::awaitable<void> store(boost::asio::awaitable<T> body,
                                            std::shared_ptr<std::optional<T>> out) {
    out->emplace(co_await std::move(body));
  }

  boost::asio::io_context context_;
};

}  // namespace norvane::async::testing
