/*
 * Counts permits in a State shared by the semaphore and each permit, guarded by its mutex: acquire
 * waits on the wait list until a permit is free, try_acquire takes one only if one is free, and
 * release returns one and wakes a waiter.
 */
#include "async/semaphore.h"

namespace norvane::async {

Semaphore::Semaphore(std::size_t permits) : state_(std::make_shared<State>(permits)) {}

boost::asio::awaitable<Semaphore::Permit> Semaphore::acquire() {
  auto ready = [state = state_] { return state->permits > 0; };
  auto take = [state = state_] {
    --state->permits;
    return Permit(state);
  };
  return state_->waiters.take_when(std::move(ready), std::move(take));
}

std::optional<Semaphore::Permit> Semaphore::try_acquire() {
  std::lock_guard lock(state_->mutex);
  if (state_->permits == 0) return std::nullopt;
  --state_->permits;
  return Permit(state_);
}

std::size_t Semaphore::available() const {
  std::lock_guard lock(state_->mutex);
  return state_->permits;
}

void Semaphore::Permit::release() {
  if (!state_) return;
  // Emptying state_ first makes any later release, such as the one from the destructor, return at
  // once.
  auto state = std::move(state_);
  std::lock_guard lock(state->mutex);
  ++state->permits;
  state->waiters.wake_one();
}

}  // namespace norvane::async
