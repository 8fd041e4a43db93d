#include "async/detail/wait_list.h"

namespace norvane::async::detail {

WaitList::~WaitList() {
  // Whoever still waits here does not own the state this list belongs to (it would keep it
  // alive otherwise); dropping its handler destroys its coroutine without resuming it.
  for (auto& w : waiters_) w->list = nullptr;
}

void WaitList::wake_one() {
  if (waiters_.empty()) return;
  std::shared_ptr<Waiter> w = std::move(waiters_.front());
  waiters_.pop_front();
  w->list = nullptr;
  w->resume({});
}

void WaitList::wake_all() {
  List woken;
  woken.swap(waiters_);
  for (auto& w : woken) {
    w->list = nullptr;
    w->resume({});
  }
}

void WaitList::Waiter::cancel() {
  std::lock_guard lock(*mutex);
  if (list == nullptr) return;  // already woken; its resumption is on its way
  auto keep = std::move(*position);
  list->waiters_.erase(position);
  list = nullptr;
  keep->resume(boost::asio::error::operation_aborted);
}

}  // namespace norvane::async::detail
