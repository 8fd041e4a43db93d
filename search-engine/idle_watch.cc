/*
 * Activities count themselves in and out under the shared mutex and wake the watch thread. `run`
 * waits until some activity has ended with none left, then waits the idle time and calls `release`
 * outside the lock. It starts over whenever a new activity, a change of the idle time or stopping
 * cuts that wait short.
 */
#include "search-engine/idle_watch.h"

namespace norvane::search_engine {

IdleWatch::IdleWatch(std::chrono::milliseconds idle, std::function<void()> release)
    : release_(std::move(release)), idle_(idle), thread_([this] { run(); }) {}

IdleWatch::~IdleWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

IdleWatch::Activity::Activity(IdleWatch& watch) : watch_(watch) {
  std::lock_guard lock(watch_.mutex_);
  ++watch_.started_;
  ++watch_.active_;
  watch_.pending_ = true;
}

IdleWatch::Activity::~Activity() {
  {
    std::lock_guard lock(watch_.mutex_);
    --watch_.active_;
  }
  watch_.wake_.notify_all();
}

void IdleWatch::set_idle(std::chrono::milliseconds idle) {
  {
    std::lock_guard lock(mutex_);
    idle_ = idle;
    ++settings_;
  }
  wake_.notify_all();
}

void IdleWatch::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The wait ends only once something has happened since the last release and nothing is running
    // now.
    wake_.wait(lock, [this] { return stopping_ || (pending_ && active_ == 0); });
    if (stopping_) return;
    const std::uint64_t seen = started_;
    const std::uint64_t settings = settings_;
    // Comparing counts of activities begun catches one that began and ended within the wait, which
    // `active_` alone would miss. A true result means the wait was cut short, so the outer wait
    // starts again.
    const bool interrupted = wake_.wait_for(
        lock, idle_, [&] { return stopping_ || started_ != seen || active_ != 0 || settings_ != settings; });
    if (stopping_) return;
    if (interrupted) continue;
    pending_ = false;
    // Unlocked so that activities beginning during `release` do not block on it. They set
    // `pending_` again for a later call.
    lock.unlock();
    release_();
    lock.lock();
  }
}

}  // namespace norvane::search_engine
