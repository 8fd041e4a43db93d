#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/detail/wait_list.h"

namespace norvane::async {

// A mutex for coroutines that guards a value of type T. `lock()` waits without holding a thread;
// the guard it returns gives access to the value and unlocks when it goes away. Safe to cancel:
// a cancelled waiter leaves the queue, and an unlock handed to a waiter cancelled in the same
// turn passes on to the next one. Copies share one mutex; usable from any thread. No guard may
// be held by a coroutine that waits for the same mutex again.
template <typename T>
class Mutex {
  struct State {
    explicit State(T v) : value(std::move(v)) {}
    std::mutex mutex;
    bool locked = false;
    T value;
    detail::WaitList waiters{mutex};
  };

 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() { unlock(); }

    T& operator*() const { return state_->value; }
    T* operator->() const { return &state_->value; }

    // Unlocks early; the guard then gives no access.
    void unlock() {
      if (!state_) return;
      auto state = std::move(state_);
      std::lock_guard lock(state->mutex);
      state->locked = false;
      state->waiters.wake_one();
    }

   private:
    friend class Mutex;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
  };

  explicit Mutex(T value = T()) : state_(std::make_shared<State>(std::move(value))) {}

  // The guard at once when the mutex is free, else nothing; never waits.
  std::optional<Guard> try_lock() {
    std::lock_guard lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
  }

  boost::asio::awaitable<Guard> lock() {
    auto state = state_;
    co_await state->waiters.take_when([&] { return !state->locked; }, [&] { state->locked = true; });
    co_return Guard(std::move(state));
  }

 private:
  std::shared_ptr<State> state_;
};

// A mutex that guards nothing but the order of its holders.
struct Empty {};
using PlainMutex = Mutex<Empty>;

}  // namespace norvane::async
