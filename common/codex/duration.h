#pragma once

#include <cstdint>

#include "common/codec/codec.h"

namespace norvane::common::codex {

// How long a thread item took. The two numbers are kept exactly as read: nanoseconds of a
// billion or more are not carried into the seconds.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const Duration&, const Duration&) = default;
};
constexpr auto codec_schema(codec::Type<Duration>) {
  return codec::record<Duration>("struct Duration", codec::closed, codec::required("secs", &Duration::secs),
                                 codec::required("nanos", &Duration::nanos));
}

}  // namespace norvane::common::codex
