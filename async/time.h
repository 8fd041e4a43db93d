#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "common/result.h"

namespace norvane::async {

// Suspends the calling coroutine for `duration`; safe to cancel.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

// The time bound of `timeout` passed first; "deadline has elapsed".
struct Elapsed {};
const char* message(Elapsed);

namespace detail {

template <typename T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> body) {
  co_return co_await std::move(body);
}

}  // namespace detail

// Runs `body` for at most `duration`. When the time passes first, `body` is cancelled where it
// waits and Elapsed is returned. An exception from `body` ends the race at once and is rethrown.
template <typename T>
boost::asio::awaitable<Result<T, Elapsed>> timeout(std::chrono::steady_clock::duration duration,
                                                   boost::asio::awaitable<T> body) {
  namespace ex = boost::asio::experimental;
  auto executor = co_await boost::asio::this_coro::executor;
  if constexpr (std::is_void_v<T>) {
    auto [order, body_error, timer_error] =
        co_await ex::make_parallel_group(
            boost::asio::co_spawn(executor, std::move(body), boost::asio::deferred),
            boost::asio::co_spawn(executor, sleep_for(duration), boost::asio::deferred))
            .async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
    // A body that completed counts even when the timer fired in the same turn.
    if (!body_error) co_return Result<void, Elapsed>();
    if (order[0] == 0) std::rethrow_exception(body_error);
    if (timer_error) std::rethrow_exception(timer_error);
    co_return Unexpected(Elapsed{});
  } else {
    auto [order, body_error, value, timer_error] =
        co_await ex::make_parallel_group(
            boost::asio::co_spawn(executor, detail::as_optional(std::move(body)),
                                  boost::asio::deferred),
            boost::asio::co_spawn(executor, sleep_for(duration), boost::asio::deferred))
            .async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
    // A body that completed counts even when the timer fired in the same turn: its value may
    // have been taken from a queue already.
    if (!body_error && value) co_return std::move(*value);
    if (order[0] == 0) std::rethrow_exception(body_error);
    if (timer_error) std::rethrow_exception(timer_error);
    co_return Unexpected(Elapsed{});
  }
}

}  // namespace norvane::async
