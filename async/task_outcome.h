#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace norvane::async {

// How a task ended: with its value, failed (an exception escaped it and was caught at the task
// boundary), or cancelled. A default-constructed outcome is "cancelled", which lets it take part
// in asio's awaitable operators.
template <typename T>
class TaskOutcome {
 public:
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  enum class Kind { cancelled, failed, completed };

  TaskOutcome() = default;
  static TaskOutcome completed(Value value) {
    TaskOutcome o;
    o.kind_ = Kind::completed;
    o.value_.emplace(std::move(value));
    return o;
  }
  static TaskOutcome failed(Error error) {
    TaskOutcome o;
    o.kind_ = Kind::failed;
    o.error_ = std::move(error);
    return o;
  }
  static TaskOutcome cancelled() { return TaskOutcome(); }

  Kind kind() const { return kind_; }
  bool ok() const { return kind_ == Kind::completed; }
  bool is_cancelled() const { return kind_ == Kind::cancelled; }
  bool is_failed() const { return kind_ == Kind::failed; }

  Value& value() & { assert(ok()); return *value_; }
  const Value& value() const& { assert(ok()); return *value_; }
  Value&& value() && { assert(ok()); return std::move(*value_); }

  // Why the task did not complete: "task was cancelled", or "task failed" with the escaped
  // exception's message as its cause.
  Error error() const {
    assert(!ok());
    return is_cancelled() ? Error("task was cancelled") : error_;
  }

 private:
  Kind kind_ = Kind::cancelled;
  std::optional<Value> value_;
  Error error_;
};

}  // namespace norvane::async
