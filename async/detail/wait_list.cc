#include "async/detail/wait_list.h"

#include <vector>

namespace norvane::async::detail {

WaitList::~WaitList() {
  // Whoever still waits here does not own the state this list belongs to (it would keep it
  // alive otherwise); dropping its handler destroys its coroutine without resuming it.
  for (auto& w : waiters_) {
    w->list = nullptr;
    w->mutex = nullptr;
  }
}

WaitList::Waiter::~Waiter() {
  if (registry != nullptr) registry->remove(*this);
}

void WaiterRegistry::add(const std::shared_ptr<WaitList::Waiter>& waiter) {
  std::lock_guard lock(mutex_);
  waiter->registry = this;
  waiter->registration = waiters_.insert(waiters_.end(), waiter);
}

void WaiterRegistry::remove(WaitList::Waiter& waiter) {
  std::lock_guard lock(mutex_);
  waiters_.erase(waiter.registration);
}

void WaiterRegistry::shutdown() {
  std::vector<std::shared_ptr<WaitList::Waiter>> live;
  {
    std::lock_guard lock(mutex_);
    for (auto& weak : waiters_) {
      if (auto w = weak.lock()) live.push_back(std::move(w));
    }
  }
  for (auto& w : live) {
    // Destroying one waiter's coroutine may destroy another waiter's list, which clears
    // that waiter's mutex; such a waiter is already gone from every list.
    std::mutex* mutex = w->mutex;
    if (mutex == nullptr) continue;
    std::shared_ptr<WaitList::Waiter> queued;
    {
      std::lock_guard lock(*mutex);
      if (w->list != nullptr) {
        queued = std::move(*w->position);
        w->list->waiters_.erase(w->position);
        w->list = nullptr;
      }
    }
    // Resumed waiters are in the context's queue, which destroys them itself.
    if (queued) queued->abandon();
  }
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
