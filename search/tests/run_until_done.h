/*
 * Runs one awaitable to completion on an io_context and returns its value; an exception thrown by
 * the coroutine is rethrown from the completion handler, so it comes out of io.run().
 */
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <optional>
#include <utility>

namespace norvane::search::testing {

// Runs one coroutine to completion on `io` and returns its result.
template <typename T>
T run_until_done(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  auto store = [](boost::asio::awaitable<T> inner, std::optional<T>& out) -> boost::asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  boost::asio::co_spawn(io, store(std::move(task), result), [&](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    io.stop();
  });
  // An earlier call leaves io stopped through io.stop(), and without restart() this run() would
  // return at once with no result stored.
  io.restart();
  io.run();
  return std::move(*result);
}

}  // namespace norvane::search::testing
