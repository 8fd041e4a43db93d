#pragma once

#include <time.h>

#include <chrono>
#include <string>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// A clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME): an access token
// expires on the server's clock, sleep included, so a laptop that slept past the token's lifetime
// renews instead of sending an expired token.
struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};

// The two clocks the session reads: the boot clock for how long a cached session may be used,
// the wall clock for reading a token's expiry. Tests put in clocks of their own.
struct SessionClock {
  BootClock::time_point (*boot_now)() = &BootClock::now;
  std::chrono::system_clock::time_point (*wall_now)() = &std::chrono::system_clock::now;
};

// How long a session must stay valid beyond now to be handed out.
using Margin = std::chrono::nanoseconds;

// What a sign-in or a renewal yields: the bearer token of online requests and the signed-in user.
struct RefreshedSession {
  std::string access_token;
  std::string user_id;
  std::string email;

  friend bool operator==(const RefreshedSession&, const RefreshedSession&) = default;
};

// A session and the instant after which it is no longer handed out.
struct CachedSession {
  RefreshedSession session;
  BootClock::time_point valid_until;

  // Valid until the access token's "exp" less 30 seconds (never before now). Fails when the
  // token has no usable "exp" or it has passed.
  static Result<CachedSession, DesktopError> create(RefreshedSession session, const SessionClock& clock = {});

  // Whether the session stays valid for strictly longer than `margin` after `now`.
  bool valid_beyond(Margin margin, BootClock::time_point now) const {
    auto remaining = valid_until > now ? valid_until - now : BootClock::duration::zero();
    return remaining > margin;
  }
};

}  // namespace norvane::desktop
