/*
 * Implements sleep_for with a steady timer on the calling coroutine's executor, and Elapsed's
 * message text.
 */
#include "async/time.h"

namespace norvane::async {

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

const char* message(Elapsed) { return "deadline has elapsed"; }

}  // namespace norvane::async
