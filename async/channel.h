#pragma once

#include <cassert>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/channel_error.h"
#include "async/detail/wait_list.h"
#include "common/result.h"

namespace norvane::async {

// A bounded first-in first-out queue with any number of senders and one receiver.
//
// It closes when the last sender is gone or the receiver calls `close`; the receiver then
// still gets what was queued before it sees the end. When the receiver is gone, sends fail
// and what was queued is dropped. Waiting operations are safe to cancel: a cancelled `recv`
// loses no value and a cancelled `send` queues nothing.
//
// A slot can be reserved ahead of the value (`try_reserve`): the reservation counts against the
// capacity, so the permit's `send` can neither wait nor fail, and the caller can do its other
// bookkeeping between reserving and sending knowing the value will go out.
template <typename T>
class Sender;
template <typename T>
class Permit;
template <typename T>
class Receiver;

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity);

namespace detail {

template <typename T>
struct ChannelState {
  explicit ChannelState(std::size_t cap) : capacity(cap) {}

  bool refuses_sends() const { return !receiver_alive || receiver_closed; }
  // A permit taken before the end may still deliver, so the end waits for it.
  bool ended() const { return (refuses_sends() || senders == 0) && reserved == 0; }
  bool has_room() const { return items.size() + reserved < capacity; }

  std::mutex mutex;
  std::deque<T> items;
  const std::size_t capacity;
  std::size_t senders = 1;
  std::size_t reserved = 0;  // slots held by permits
  bool receiver_alive = true;
  bool receiver_closed = false;
  WaitList receivers{mutex};
  WaitList blocked_senders{mutex};
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { reset(); }

  explicit operator bool() const { return state_ != nullptr; }

  // Gives up this sending end; the queue closes when it was the last one.
  void reset() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    if (--state->senders == 0) state->receivers.wake_all();
  }

  // Queues `value` when there is room, without waiting.
  Result<void, SendError> try_send(T value) {
    assert(state_);
    std::lock_guard lock(state_->mutex);
    if (state_->refuses_sends()) return Unexpected(SendError::closed);
    if (!state_->has_room()) return Unexpected(SendError::full);
    state_->items.push_back(std::move(value));
    state_->receivers.wake_one();
    return {};
  }

  // Reserves one slot when there is room, without waiting; the same errors as try_send.
  Result<Permit<T>, SendError> try_reserve() {
    assert(state_);
    std::lock_guard lock(state_->mutex);
    if (state_->refuses_sends()) return Unexpected(SendError::closed);
    if (!state_->has_room()) return Unexpected(SendError::full);
    ++state_->reserved;
    return Permit<T>(state_);
  }

  // Waits for room, then queues `value`. Fails only with SendError::closed.
  boost::asio::awaitable<Result<void, SendError>> send(T value) {
    assert(state_);
    auto ready = [state = state_] {
      return state->refuses_sends() || state->has_room();
    };
    // Owns the value until there is room: a cancelled send drops it and queues nothing.
    auto push = [state = state_, value = std::move(value)]() mutable -> Result<void, SendError> {
      if (state->refuses_sends()) return Unexpected(SendError::closed);
      state->items.push_back(std::move(value));
      state->receivers.wake_one();
      return {};
    };
    return state_->blocked_senders.take_when(std::move(ready), std::move(push));
  }

  // True once the receiver is gone or has closed the queue.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->refuses_sends();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>(std::size_t);
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// One reserved slot of a queue. `send` spends it; dropping it unsent frees the slot.
template <typename T>
class Permit {
 public:
  Permit(Permit&& other) noexcept = default;
  Permit& operator=(Permit&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  ~Permit() { release(); }

  // Queues `value` in the reserved slot. A value reserved before the receiver closed the queue
  // is still delivered; when the receiver is gone it is dropped, as queued values are.
  void send(T value) {
    assert(state_);
    auto state = std::move(state_);
    std::optional<T> dropped;  // destroyed after unlocking: a value may own a sender of this queue
    std::lock_guard lock(state->mutex);
    --state->reserved;
    if (state->receiver_alive) {
      state->items.push_back(std::move(value));
    } else {
      dropped.emplace(std::move(value));
    }
    state->receivers.wake_one();
  }

 private:
  friend class Sender<T>;
  explicit Permit(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::lock_guard lock(state->mutex);
    --state->reserved;
    state->blocked_senders.wake_one();
    if (state->ended()) state->receivers.wake_all();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { release(); }

  explicit operator bool() const { return state_ != nullptr; }

  // The next value, or nullopt once the queue is closed and empty.
  boost::asio::awaitable<std::optional<T>> recv() {
    assert(state_);
    auto ready = [state = state_] { return !state->items.empty() || state->ended(); };
    auto next = [state = state_] { return take(*state); };  // nullopt: closed and empty
    return state_->receivers.take_when(std::move(ready), std::move(next));
  }

  // The next value if one is queued.
  Result<T, TryRecvError> try_recv() {
    assert(state_);
    std::lock_guard lock(state_->mutex);
    if (auto value = take(*state_)) return std::move(*value);
    return Unexpected(state_->ended() ? TryRecvError::closed : TryRecvError::empty);
  }

  // Refuses further sends; what is already queued can still be received.
  void close() {
    assert(state_);
    std::lock_guard lock(state_->mutex);
    state_->receiver_closed = true;
    state_->blocked_senders.wake_all();
  }

 private:
  friend std::pair<Sender<T>, Receiver<T>> channel<T>(std::size_t);
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Requires the mutex.
  static std::optional<T> take(detail::ChannelState<T>& state) {
    if (state.items.empty()) return std::nullopt;
    std::optional<T> value(std::move(state.items.front()));
    state.items.pop_front();
    state.blocked_senders.wake_one();
    return value;
  }

  void release() {
    if (!state_) return;
    auto state = std::move(state_);
    std::deque<T> dropped;  // destroyed after unlocking: a value may own a sender of this queue
    std::lock_guard lock(state->mutex);
    state->receiver_alive = false;
    dropped.swap(state->items);
    state->blocked_senders.wake_all();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A queue holding at most `capacity` (at least 1) values.
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  assert(capacity > 0);
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace norvane::async
