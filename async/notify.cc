#include "async/notify.h"

namespace norvane::async {

Notify::Notify() : state_(std::make_shared<State>()) {}

void Notify::notify_one() {
  std::lock_guard lock(state_->mutex);
  if (state_->waiters.empty()) {
    state_->stored = true;
  } else {
    ++state_->handed_out;
    state_->waiters.wake_one();
  }
}

boost::asio::awaitable<void> Notify::notified() {
  auto ready = [state = state_] { return state->handed_out > 0 || state->stored; };
  auto consume = [state = state_] {
    // A newcomer may take a wake-up meant for a woken waiter; that waiter then waits again,
    // so each notify_one still lets exactly one wait through.
    if (state->handed_out > 0) {
      --state->handed_out;
    } else {
      state->stored = false;
    }
  };
  return state_->waiters.take_when(std::move(ready), std::move(consume));
}

}  // namespace norvane::async
