#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace norvane::async::detail {

class WaiterRegistry;

// Coroutines suspended until some state guarded by one mutex changes. A wake-up is only a
// hint: the woken coroutine re-checks the state under the mutex, so a wake-up that races with a
// cancellation never stands in for a value, and spurious wake-ups are harmless.
//
// The waiting coroutine must run on a strand (every task made by `spawn` does): the cancellation
// slot of its handler is cleared on that strand, where cancellations are also emitted.
class WaitList {
 public:
  explicit WaitList(std::mutex& mutex) : mutex_(&mutex) {}
  WaitList(const WaitList&) = delete;
  WaitList& operator=(const WaitList&) = delete;
  ~WaitList();

  // Waits until `ready()` holds, then returns `take()`. Both run under the mutex, `take` only
  // right after `ready` held, so `take` is where the caller consumes the state it waited for.
  // A cancelled wait throws operation_aborted without running `take`: it consumes nothing.
  template <typename Ready, typename Take>
  boost::asio::awaitable<std::invoke_result_t<Take&>> take_when(Ready ready, Take take);

  // Both require the mutex to be held. Resumptions are posted, never run inline.
  void wake_one();
  void wake_all();
  bool empty() const { return waiters_.empty(); }

 private:
  // Suspends until `wake_one`/`wake_all` picks this waiter, or resumes at once when `ready()`
  // holds at registration (`ready` runs under the mutex, which closes the check-then-wait race).
  // A cancellation resumes it with operation_aborted, which use_awaitable throws. A waiter
  // woken and cancelled in the same turn (the losing branch of a race) also throws, and hands
  // its wake-up on, so the value it was woken for stays for the next taker.
  template <typename Ready>
  boost::asio::awaitable<void> wait(Ready ready);

  template <typename Ready>
  boost::asio::awaitable<void> suspend(Ready ready);

  struct Waiter;
  template <typename Handler>
  struct Op;
  using List = std::list<std::shared_ptr<Waiter>>;

  friend class WaiterRegistry;

  struct Waiter {
    virtual ~Waiter();
    // Posts the resumption of the handler; called once, with the mutex held.
    virtual void resume(boost::system::error_code ec) = 0;
    // Destroys the handler without resuming it; called once, without the mutex.
    virtual void abandon() = 0;
    void cancel();

    std::mutex* mutex = nullptr;  // cleared when the list goes away
    WaitList* list = nullptr;     // set while queued
    List::iterator position;
    WaiterRegistry* registry = nullptr;
    std::list<std::weak_ptr<Waiter>>::iterator registration;
  };

  struct CancelHandler {
    std::weak_ptr<Waiter> waiter;
    void operator()(boost::asio::cancellation_type_t type) {
      if (type == boost::asio::cancellation_type::none) return;
      if (auto w = waiter.lock()) w->cancel();
    }
  };

  std::mutex* mutex_;
  List waiters_;
};

// Every waiter of one execution context. A coroutine waiting on a channel keeps the channel
// alive, and the channel keeps the coroutine; when the context shuts down (runtime stopped, test
// loop destroyed), the registry destroys such waiters the way asio destroys its own pending
// operations, so nothing is leaked.
class WaiterRegistry : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit WaiterRegistry(boost::asio::execution_context& context)
      : boost::asio::execution_context::service(context) {}

  void add(const std::shared_ptr<WaitList::Waiter>& waiter);
  void remove(WaitList::Waiter& waiter);

 private:
  void shutdown() override;

  std::mutex mutex_;
  std::list<std::weak_ptr<WaitList::Waiter>> waiters_;
};

template <typename Handler>
struct WaitList::Op final : WaitList::Waiter, std::enable_shared_from_this<WaitList::Op<Handler>> {
  using Executor = boost::asio::associated_executor_t<Handler>;

  explicit Op(Handler h)
      : handler(std::move(h)),
        work(boost::asio::get_associated_executor(*handler)),
        slot(boost::asio::get_associated_cancellation_slot(*handler)) {}

  void resume(boost::system::error_code ec) override {
    boost::asio::post(work.get_executor(), [self = this->shared_from_this(), ec]() mutable {
      self->slot.clear();
      Handler h = std::move(*self->handler);
      self->handler.reset();
      self->work.reset();
      std::move(h)(ec);
    });
  }

  void abandon() override {
    slot.clear();
    handler.reset();
    work.reset();
  }

  std::optional<Handler> handler;
  boost::asio::executor_work_guard<Executor> work;  // a waiting coroutine keeps its context running
  boost::asio::cancellation_slot slot;
};

template <typename Ready, typename Take>
boost::asio::awaitable<std::invoke_result_t<Take&>> WaitList::take_when(Ready ready, Take take) {
  // A wake-up is only a hint: the state is checked again, and another taker may have been first.
  auto check = [&ready] { return ready(); };
  for (;;) {
    {
      std::lock_guard lock(*mutex_);
      if (ready()) co_return take();
    }
    co_await wait(check);
  }
}

template <typename Ready>
boost::asio::awaitable<void> WaitList::wait(Ready ready) {
  co_await suspend(std::move(ready));
  auto cancellation = co_await boost::asio::this_coro::cancellation_state;
  if (cancellation.cancelled() != boost::asio::cancellation_type::none) {
    {
      std::lock_guard lock(*mutex_);
      wake_one();
    }
    throw boost::system::system_error(boost::asio::error::operation_aborted);
  }
}

template <typename Ready>
boost::asio::awaitable<void> WaitList::suspend(Ready ready) {
  auto initiate = [this, ready = std::move(ready)](auto handler) mutable {
    using Handler = decltype(handler);
    auto op = std::make_shared<Op<Handler>>(std::move(handler));
    op->mutex = mutex_;
    boost::asio::execution_context& context =
        boost::asio::query(op->work.get_executor(), boost::asio::execution::context);
    boost::asio::use_service<WaiterRegistry>(context).add(op);
    std::lock_guard lock(*mutex_);
    if (ready()) {
      op->resume({});
      return;
    }
    op->list = this;
    op->position = waiters_.insert(waiters_.end(), op);
    if (op->slot.is_connected()) op->slot.template emplace<CancelHandler>(CancelHandler{op});
  };
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code)>(std::move(initiate),
                                                                      boost::asio::use_awaitable);
}

}  // namespace norvane::async::detail
