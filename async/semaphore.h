#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "async/detail/wait_list.h"

namespace norvane::async {

// A counting semaphore for coroutines on any executor and thread. A permit is handed out as a
// `SemaphorePermit` that gives it back when released or dropped. A cancelled wait leaves the
// queue at once and takes nothing, and waiters left when their context shuts down are dropped
// like any other pending operation. A released permit wakes the oldest waiter; one arriving
// meanwhile may take it first, and the woken waiter then waits again.
class Semaphore {
 public:
  explicit Semaphore(std::size_t permits);

  class Permit;

  // Waits for a permit; safe to cancel.
  boost::asio::awaitable<Permit> acquire();
  // A permit if one is free now.
  std::optional<Permit> try_acquire();
  std::size_t available() const;

 private:
  struct State {
    explicit State(std::size_t n) : permits(n) {}
    std::mutex mutex;
    std::size_t permits;
    detail::WaitList waiters{mutex};
  };

  std::shared_ptr<State> state_;
};

// One permit of a semaphore, given back on `release` or destruction; the semaphore's state
// lives as long as a permit does.
class Semaphore::Permit {
 public:
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Permit() { release(); }

  void release();

 private:
  friend class Semaphore;
  explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::shared_ptr<State> state_;
};

using SemaphorePermit = Semaphore::Permit;

}  // namespace norvane::async
