#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "async/runtime.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// Runs blocking file work (`work` returns a Result with a DesktopError) on `pool` (the client's
// file pool). `work` must own what it touches: a caller that is abandoned leaves it running.
template <typename F, typename R = std::invoke_result_t<F&>>
boost::asio::awaitable<R> on_file_pool(boost::asio::thread_pool& pool, F work) {
  auto outcome = co_await async::spawn_blocking(pool, std::move(work));
  if (outcome.ok()) co_return std::move(outcome).value();
  co_return Unexpected(DesktopError::invalid_state("file work did not complete: " + outcome.error().chain()));
}

}  // namespace norvane::desktop
