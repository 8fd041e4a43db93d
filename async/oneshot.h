#pragma once

#include <cassert>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/channel_error.h"
#include "async/detail/wait_list.h"
#include "common/result.h"

namespace norvane::async {

// A single value, sent at most once. A sender released without sending closes the signal, and
// the receiver sees that as the end (nullopt). Use `std::monostate` for a signal without value.
template <typename T = std::monostate>
class OneshotSender;
template <typename T = std::monostate>
class OneshotReceiver;

template <typename T = std::monostate>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

namespace detail {

template <typename T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_done = false;  // sent or released
  bool receiver_alive = true;
  WaitList waiters{mutex};
};

}  // namespace detail

template <typename T>
class OneshotSender {
 public:
  OneshotSender() = default;
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { reset(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Delivers `value` and spends this sender. Fails with SendError::closed, dropping the value,
  // when the receiver is gone.
  Result<void, SendError> send(T value) {
    assert(state_);
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_done = true;
    state->waiters.wake_all();
    if (!state->receiver_alive) return Unexpected(SendError::closed);
    state->value.emplace(std::move(value));
    return {};
  }
  Result<void, SendError> send()
    requires std::is_same_v<T, std::monostate>
  {
    return send(std::monostate{});
  }

  // Releases the sender unsent; the receiver sees the end.
  void reset() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    state->sender_done = true;
    state->waiters.wake_all();
  }

  // True once the receiver is gone.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // The value once it is sent, or nullopt when the sender was released without sending (or
  // the value was already taken). Safe to cancel and call again.
  boost::asio::awaitable<std::optional<T>> recv() {
    assert(state_);
    auto ready = [state = state_] { return state->sender_done; };
    auto take = [state = state_] {
      std::optional<T> value = std::move(state->value);
      state->value.reset();
      return value;
    };
    return state_->waiters.take_when(std::move(ready), std::move(take));
  }

  // The value if it has arrived.
  Result<T, TryRecvError> try_recv() {
    assert(state_);
    std::lock_guard lock(state_->mutex);
    if (state_->value) {
      T value = std::move(*state_->value);
      state_->value.reset();
      return value;
    }
    return Unexpected(state_->sender_done ? TryRecvError::closed : TryRecvError::empty);
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::optional<T> dropped;  // destroyed after unlocking
    std::lock_guard lock(state->mutex);
    state->receiver_alive = false;
    dropped.swap(state->value);
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace norvane::async
