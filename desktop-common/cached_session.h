#pragma once

#include <time.h>

#include <chrono>
#include <string>

namespace norvane::desktop {

// A clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME): an access token
// expires on the server's clock, sleep included.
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
};

}  // namespace norvane::desktop
