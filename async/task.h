#pragma once

#include <atomic>
#include <cassert>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "async/detail/wait_list.h"
#include "async/task_outcome.h"
#include "common/error.h"

namespace norvane::async {

template <typename T>
class Task;

// Starts `body` as a task of its own on a new strand of `executor`. The task runs whether or
// not its handle is kept; dropping the handle detaches it.
template <typename T>
Task<T> spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> body);

namespace detail {

template <typename T>
struct TaskState {
  explicit TaskState(const boost::asio::any_io_executor& ex) : strand(boost::asio::make_strand(ex)) {}

  void finish(TaskOutcome<T> result) {
    ended_on_strand = true;
    std::lock_guard lock(mutex);
    outcome.emplace(std::move(result));
    joiners.wake_all();
  }

  std::mutex mutex;
  std::optional<TaskOutcome<T>> outcome;
  bool taken = false;
  WaitList joiners{mutex};
  std::atomic<bool> abort_requested{false};

  boost::asio::strand<boost::asio::any_io_executor> strand;
  // Touched only on the strand, where the task's own cancellation slots are used too.
  boost::asio::cancellation_signal signal;
  bool ended_on_strand = false;
};

// The task boundary: whatever escapes `body` becomes the outcome. The body's frame is gone by
// the time the outcome is published, so joiners see its resources (pipes, children) released.
template <typename T>
boost::asio::awaitable<void> run_task(std::shared_ptr<TaskState<T>> state,
                                      boost::asio::awaitable<T> body) {
  TaskOutcome<T> outcome;
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      outcome = TaskOutcome<T>::completed({});
    } else {
      outcome = TaskOutcome<T>::completed(co_await std::move(body));
    }
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted && state->abort_requested) {
      outcome = TaskOutcome<T>::cancelled();
    } else {
      outcome = TaskOutcome<T>::failed(Error("task failed", Error(e.what())));
    }
  } catch (const std::exception& e) {
    outcome = TaskOutcome<T>::failed(Error("task failed", Error(e.what())));
  } catch (...) {
    outcome = TaskOutcome<T>::failed(Error("task failed", Error("unknown exception")));
  }
  state->finish(std::move(outcome));
}

}  // namespace detail

// The handle of a spawned task.
template <typename T>
class Task {
 public:
  Task() = default;
  Task(Task&&) noexcept = default;
  Task& operator=(Task&&) noexcept = default;

  explicit operator bool() const { return state_ != nullptr; }

  // Cancels the task at the point where it waits; harmless once it has ended. Callable from
  // any thread.
  void abort() const {
    assert(state_);
    state_->abort_requested = true;
    boost::asio::post(state_->strand, [state = state_] {
      if (!state->ended_on_strand) state->signal.emit(boost::asio::cancellation_type::terminal);
    });
  }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->outcome.has_value();
  }

  // Waits until the task has ended and hands out its outcome; safe to cancel and call again.
  // Only the first completed join gets the outcome; later ones report a failure.
  boost::asio::awaitable<TaskOutcome<T>> join() {
    assert(state_);
    auto ready = [state = state_] { return state->outcome.has_value(); };
    auto hand_out = [state = state_]() -> TaskOutcome<T> {
      if (state->taken) return TaskOutcome<T>::failed(Error("task was already joined"));
      state->taken = true;
      return std::move(*state->outcome);
    };
    return state_->joiners.take_when(std::move(ready), std::move(hand_out));
  }

 private:
  friend Task<T> spawn<T>(const boost::asio::any_io_executor&, boost::asio::awaitable<T>);
  explicit Task(std::shared_ptr<detail::TaskState<T>> s) : state_(std::move(s)) {}

  std::shared_ptr<detail::TaskState<T>> state_;
};

template <typename T>
Task<T> spawn(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> body) {
  auto state = std::make_shared<detail::TaskState<T>>(executor);
  auto& signal = state->signal;
  boost::asio::co_spawn(
      state->strand, detail::run_task<T>(state, std::move(body)),
      boost::asio::bind_cancellation_slot(signal.slot(), [state](std::exception_ptr) mutable {
        // The signal holds the coroutine's cancellation state, which is still in use while
        // this handler runs; release the last reference only after the coroutine is gone.
        auto strand = state->strand;
        boost::asio::post(strand, [keep = std::move(state)] {});
      }));
  return Task<T>(std::move(state));
}

}  // namespace norvane::async
