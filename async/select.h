#pragma once

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace norvane::async {

// What `first_of` gives back: the value of every wait that completed (a wait of no value gives
// std::monostate), and which one completed first. More than one can be present: waits that were
// already done when the first one ended are not undone, and a value one of them took from a
// queue must not be lost, so the caller looks at each.
template <typename... T>
struct FirstOf {
  std::size_t first = 0;
  std::tuple<std::optional<T>...> values;

  template <std::size_t I>
  auto& get() {
    return std::get<I>(values);
  }
};

namespace detail {

template <typename T>
using SelectValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T>
boost::asio::awaitable<std::optional<SelectValue<T>>> select_branch(boost::asio::awaitable<T> wait) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(wait);
    co_return std::monostate{};
  } else {
    co_return co_await std::move(wait);
  }
}

inline bool is_cancellation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const boost::system::system_error& e) {
    return e.code() == boost::asio::error::operation_aborted;
  } catch (...) {
    return false;
  }
}

}  // namespace detail

// Waits for the first of several waits and cancels the rest where they wait. Only waits that are
// safe to cancel belong here (a queue's `recv`, a watch's `changed`, `notified`, a one-shot's
// `recv`, a child's exit): a cancelled one must have consumed nothing. Anything that reads a
// stream runs as a task of its own and reports through a queue instead. An exception other than
// the cancellation itself is rethrown.
template <typename... T>
boost::asio::awaitable<FirstOf<detail::SelectValue<T>...>> first_of(boost::asio::awaitable<T>... waits) {
  namespace ex = boost::asio::experimental;
  static_assert(sizeof...(T) >= 2, "a choice needs two waits");
  auto executor = co_await boost::asio::this_coro::executor;
  auto completions =
      co_await ex::make_parallel_group(
          boost::asio::co_spawn(executor, detail::select_branch(std::move(waits)), boost::asio::deferred)...)
          .async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
  FirstOf<detail::SelectValue<T>...> out;
  out.first = std::get<0>(completions)[0];
  // Completions come as (order, error 0, value 0, error 1, value 1, ...).
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto take = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      std::exception_ptr& error = std::get<1 + 2 * i>(completions);
      auto& value = std::get<2 + 2 * i>(completions);
      if (error) {
        if (i == out.first || !detail::is_cancellation(error)) std::rethrow_exception(error);
        return;
      }
      std::get<i>(out.values) = std::move(value);
    };
    (take(std::integral_constant<std::size_t, I>{}), ...);
  }(std::index_sequence_for<T...>{});
  co_return out;
}

}  // namespace norvane::async
