#pragma once

#include <concepts>
#include <limits>
#include <type_traits>

namespace norvane {

// Sums and differences of counts and sizes that cannot overflow: out of range they stop at the
// nearest end of the type's range.
template <std::integral T>
constexpr T saturating_add(T a, std::type_identity_t<T> b) {
  T out;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

template <std::integral T>
constexpr T saturating_sub(T a, std::type_identity_t<T> b) {
  T out;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
}

}  // namespace norvane
