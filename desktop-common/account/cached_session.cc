/*
 * Turns a freshly granted session into a cached one whose end is measured on the boot clock. The
 * token's "exp" is compared with the wall clock once, and only the seconds left are kept. Those
 * seconds are added to the boot clock's now, so time spent asleep still counts against the
 * session. A malformed token is treated as having no expiry.
 */
#include "desktop-common/account/cached_session.h"

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "common/base64url.h"
#include "common/codec/codec.h"

namespace norvane::desktop {

namespace {

// The part of an access token's payload that is read.
struct Expiry {
  std::uint64_t exp = 0;
};

constexpr auto codec_schema(common::codec::Type<Expiry>) {
  namespace codec = common::codec;
  return codec::record<Expiry>("struct Expiry", codec::open, codec::required("exp", &Expiry::exp));
}

// Splits on every dot, so "a.b.c" gives three parts and "a.b.c.d" gives four. Only exactly three
// non-empty parts are accepted; the middle one is base64url-decoded and read as text with a
// numeric "exp".
std::optional<std::uint64_t> token_expiry(std::string_view token) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3) return std::nullopt;
  for (auto part : parts) {
    if (part.empty()) return std::nullopt;
  }
  auto payload = common::base64url_decode(parts[1]);
  if (!payload) return std::nullopt;
  auto expiry = common::codec::read_text<Expiry>(*payload);
  if (!expiry) return std::nullopt;
  return expiry->exp;
}

}  // namespace

Result<CachedSession, DesktopError> CachedSession::create(RefreshedSession session, const SessionClock& clock) {
  auto since_epoch = clock.wall_now().time_since_epoch();
  if (since_epoch < std::chrono::system_clock::duration::zero()) {
    return Unexpected(DesktopError::invalid_state("system clock precedes the Unix epoch"));
  }
  auto now = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
  auto exp = token_expiry(session.access_token);
  if (!exp || *exp <= now) return Unexpected(DesktopError::invalid_state("WorkOS access token has an invalid expiry"));
  std::uint64_t left = *exp - now;
  // Thirty seconds are held back so the token is renewed before the server sees it expire. With
  // 100 seconds left the lifetime is 70; with 20 left it is 0, so valid_beyond fails for any
  // margin of zero or more.
  std::uint64_t lifetime = left < 30 ? 0 : left - 30;
  auto boot_now = clock.boot_now();
  // The boot clock counts nanoseconds in a signed 64-bit number.
  constexpr auto kMaxSeconds = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() / 1'000'000'000);
  auto headroom = BootClock::time_point::max() - boot_now;
  // Both bounds keep the sum below from overflowing. A lifetime beyond kMaxSeconds would overflow
  // when converted to nanoseconds, and one larger than the headroom would pass the boot clock's
  // largest time point.
  if (lifetime > kMaxSeconds || std::chrono::seconds(lifetime) > headroom) {
    return Unexpected(DesktopError::invalid_state("WorkOS access token expiry is out of range"));
  }
  return CachedSession{std::move(session), boot_now + std::chrono::seconds(lifetime)};
}

}  // namespace norvane::desktop
