#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace norvane::async {

// Lets the handlers queued meanwhile run before going on. A long stretch of work that never waits
// calls it between its steps: a cancellation sent to it meanwhile (an abort, a stop) then ends it
// at the next step, where it would otherwise be seen only once the whole stretch was done.
inline boost::asio::awaitable<void> yield_now() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

}  // namespace norvane::async
