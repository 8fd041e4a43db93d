#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace norvane::search_engine {

// Calls `release` on a thread of its own once a burst of activity is over: when nothing has been
// active for the idle time since the last activity ended. Each burst gives at most one call.
class IdleWatch {
 public:
  IdleWatch(std::chrono::milliseconds idle, std::function<void()> release);
  ~IdleWatch();
  IdleWatch(const IdleWatch&) = delete;
  IdleWatch& operator=(const IdleWatch&) = delete;

  // One piece of activity, from its construction to its destruction.
  class Activity {
   public:
    explicit Activity(IdleWatch& watch);
    ~Activity();
    Activity(const Activity&) = delete;
    Activity& operator=(const Activity&) = delete;

   private:
    IdleWatch& watch_;
  };

  void set_idle(std::chrono::milliseconds idle);

 private:
  void run();

  std::function<void()> release_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::chrono::milliseconds idle_;
  std::uint64_t settings_ = 0;  // changes of the idle time, which start the wait again
  std::uint64_t started_ = 0;  // activities ever begun
  std::uint64_t active_ = 0;
  bool pending_ = false;  // activity since the last release
  bool stopping_ = false;
  std::thread thread_;  // last: starts once the rest is ready
};

}  // namespace norvane::search_engine
