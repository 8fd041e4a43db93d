#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace norvane::search {

// A counting semaphore for coroutines on any executor and any thread. Waiters are served in
// arrival order; a released permit goes straight to the oldest waiter. It is never closed.
// (Kept small until the shared asynchronous toolkit offers one.)
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits) : permits_(permits) {}

  template <typename Token>
  auto async_acquire(Token&& token) {
    return boost::asio::async_initiate<Token, void()>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (permits_ > 0) {
            --permits_;
            lock.unlock();
            complete(std::move(handler));
            return;
          }
          waiters_.push_back(std::make_unique<Waiter<decltype(handler)>>(std::move(handler)));
        },
        token);
  }

  void release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      ++permits_;
      return;
    }
    auto waiter = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    waiter->complete();
  }

 private:
  struct WaiterBase {
    virtual ~WaiterBase() = default;
    virtual void complete() = 0;
  };
  template <typename Handler>
  struct Waiter final : WaiterBase {
    explicit Waiter(Handler h) : handler(std::move(h)) {}
    void complete() override { AsyncSemaphore::complete(std::move(handler)); }
    Handler handler;
  };

  template <typename Handler>
  static void complete(Handler handler) {
    auto executor = boost::asio::get_associated_executor(handler);
    boost::asio::post(executor, std::move(handler));
  }

  std::mutex mutex_;
  std::size_t permits_;
  std::deque<std::unique_ptr<WaiterBase>> waiters_;
};

// Holds one permit and gives it back when it goes out of scope.
class SemaphorePermit {
 public:
  explicit SemaphorePermit(AsyncSemaphore& semaphore) : semaphore_(&semaphore) {}
  SemaphorePermit(SemaphorePermit&& other) noexcept : semaphore_(std::exchange(other.semaphore_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&&) = delete;
  ~SemaphorePermit() { release(); }
  void release() {
    if (semaphore_ != nullptr) std::exchange(semaphore_, nullptr)->release();
  }

 private:
  AsyncSemaphore* semaphore_;
};

}  // namespace norvane::search
