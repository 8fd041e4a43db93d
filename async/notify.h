#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "async/detail/wait_list.h"

namespace norvane::async {

// A wake-up signal. `notify_one` wakes one waiter, or stores a single permit when nobody waits,
// so a wake-up given while the waiting loop is busy is not lost; further wake-ups before the
// permit is consumed add nothing. Copies share one signal; usable from any thread.
class Notify {
 public:
  Notify();

  void notify_one();

  // Consumes the stored permit, or waits for the next `notify_one`. Safe to cancel: a
  // cancelled wait consumes nothing.
  boost::asio::awaitable<void> notified();

 private:
  struct State {
    std::mutex mutex;
    std::size_t handed_out = 0;  // wake-ups given to waiters that have not yet resumed
    bool stored = false;         // the one permit kept while nobody waits
    detail::WaitList waiters{mutex};
  };

  std::shared_ptr<State> state_;
};

}  // namespace norvane::async
