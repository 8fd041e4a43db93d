#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/detail/wait_list.h"

namespace norvane::async {

// Holds the latest value. Receivers learn that something newer than what they last saw exists;
// they never see every intermediate value. Values are shared immutable snapshots, so reading one
// costs no copy and holds no lock. The channel closes when the sender is gone.
template <typename T>
class WatchSender;
template <typename T>
class WatchReceiver;

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial);

namespace detail {

template <typename T>
struct WatchState {
  explicit WatchState(std::shared_ptr<const T> v) : value(std::move(v)) {}

  std::mutex mutex;
  std::shared_ptr<const T> value;
  std::uint64_t version = 0;
  bool sender_alive = true;
  WaitList waiters{mutex};
};

}  // namespace detail

template <typename T>
class WatchSender {
 public:
  WatchSender() = default;
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~WatchSender() { reset(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Replaces the value and marks it changed for every receiver; succeeds with or without
  // receivers.
  void send(T value) { send(std::make_shared<const T>(std::move(value))); }
  void send(std::shared_ptr<const T> value) {
    assert(state_ && value);
    std::shared_ptr<const T> old;  // released after unlocking
    std::lock_guard lock(state_->mutex);
    old = std::exchange(state_->value, std::move(value));
    ++state_->version;
    state_->waiters.wake_all();
  }

  std::shared_ptr<const T> borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // A new receiver that counts the current value as seen.
  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

  // Closes the channel; receivers see the end once they have seen the last value.
  void reset() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_alive = false;
    state->waiters.wake_all();
  }

 private:
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch<T>(T);
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {}

  std::shared_ptr<detail::WatchState<T>> state_;
};

// Copies share the channel but each remembers what it has seen.
template <typename T>
class WatchReceiver {
 public:
  WatchReceiver() = default;

  explicit operator bool() const { return state_ != nullptr; }

  // The current value, without marking it seen.
  std::shared_ptr<const T> borrow() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // The current value, marked seen.
  std::shared_ptr<const T> borrow_and_update() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  // True when a value newer than the last one seen exists.
  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_;
  }

  // Waits until a value newer than the last one seen exists and marks it seen: true. False when
  // the sender is gone and nothing newer remains. The receiver must outlive the wait; safe to
  // cancel.
  boost::asio::awaitable<bool> changed() {
    assert(state_);
    auto ready = [state = state_, this] { return state->version != seen_ || !state->sender_alive; };
    auto mark_seen = [state = state_, this] {
      if (state->version == seen_) return false;  // the sender is gone, nothing newer remains
      seen_ = state->version;
      return true;
    };
    return state_->waiters.take_when(std::move(ready), std::move(mark_seen));
  }

 private:
  friend class WatchSender<T>;
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch<T>(T);
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> s, std::uint64_t seen)
      : state_(std::move(s)), seen_(seen) {}

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

// A watch channel whose first value, `initial`, counts as seen by the first receiver.
template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::make_shared<const T>(std::move(initial)));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace norvane::async
