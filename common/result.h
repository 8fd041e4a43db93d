#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "common/error.h"

namespace norvane {

// Wraps an error so that `Result<T, E>` can be built from it unambiguously, even when T and E
// are convertible into each other (`return Unexpected(error)`).
template <typename E>
struct Unexpected {
  E error;
  explicit Unexpected(E e) : error(std::move(e)) {}
};
template <typename E>
Unexpected(E) -> Unexpected<E>;

// A value or an error (g++ 12 has no std::expected). Accessing the wrong side is a bug and
// asserts in debug builds.
template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <typename U = T,
            typename = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                        !std::is_same_v<std::decay_t<U>, Result> &&
                                        !std::is_same_v<std::decay_t<U>, Unexpected<E>>>>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <typename G>
  Result(Unexpected<G> error) : state_(std::in_place_index<1>, std::move(error.error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(state_); }
  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!ok()); return std::get<1>(state_); }
  const E& error() const& { assert(!ok()); return std::get<1>(state_); }
  E&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// A result that carries no value on success.
template <typename E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <typename G>
  Result(Unexpected<G> error) : error_(std::move(error.error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const& { assert(!ok()); return *error_; }
  E&& error() && { assert(!ok()); return std::move(*error_); }

 private:
  // Optional, so that error types without a default value can be used.
  std::optional<E> error_;
};

using Status = Result<void>;

inline Unexpected<Error> fail(std::string message) { return Unexpected(Error(std::move(message))); }

}  // namespace norvane

// Returns the error of `expr` from the enclosing function, or yields its value.
#define NORVANE_TRY(expr)                                            \
  ({                                                                 \
    auto norvane_try_result_ = (expr);                               \
    if (!norvane_try_result_.ok())                                   \
      return ::norvane::Unexpected(std::move(norvane_try_result_).error()); \
    std::move(norvane_try_result_).value();                          \
  })

// Returns the error of a `Status`-like `expr` from the enclosing function.
#define NORVANE_CHECK(expr)                                          \
  do {                                                               \
    auto norvane_check_result_ = (expr);                             \
    if (!norvane_check_result_.ok())                                 \
      return ::norvane::Unexpected(std::move(norvane_check_result_).error()); \
  } while (0)
