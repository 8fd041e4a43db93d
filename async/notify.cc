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

boost::asio::awaitable<void> Notify::notified() { return wait(state_); }

boost::asio::awaitable<void> Notify::wait(std::shared_ptr<State> state) {
  auto ready = [&] { return state->handed_out > 0 || state->stored; };
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      // A newcomer may take a wake-up meant for a woken waiter; that waiter then waits again,
      // so each notify_one still lets exactly one wait through.
      if (state->handed_out > 0) {
        --state->handed_out;
        co_return;
      }
      if (state->stored) {
        state->stored = false;
        co_return;
      }
    }
    co_await state->waiters.wait(ready);
  }
}

}  // namespace norvane::async
