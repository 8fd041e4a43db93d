#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include "async/task.h"
#include "async/time.h"
#include "common/base64url.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/account/tests/session_fixture.h"

namespace norvane::desktop {
namespace {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using Kind = DesktopError::Kind;
using testing::run;

// A fixed wall-clock second used as "now", so that expiries can be written as offsets from it.
constexpr std::int64_t kWallNow = 1'800'000'000;
std::chrono::system_clock::time_point fixed_wall_now() { return std::chrono::system_clock::time_point(std::chrono::seconds(kWallNow)); }
// One second before the epoch, for the case where the wall clock cannot be turned into a Unix
// time.
std::chrono::system_clock::time_point wall_before_epoch() { return std::chrono::system_clock::time_point(-1s); }
BootClock::time_point boot_at_1000() { return BootClock::time_point(1000s); }

// Builds a three-part token with a fixed header and signature around the base64url-encoded
// payload, so the cases differ only in their payload.
std::string token_with_payload(const std::string& payload) {
  return common::base64url_encode(R"({"alg":"HS256"})") + "." + common::base64url_encode(payload) + ".sig";
}

TEST(CachedSessionTest, ReadsOnlyAUsableExpiry) {
  const SessionClock clock{&boot_at_1000, &fixed_wall_now};
  const std::string now = std::to_string(kWallNow);
  struct Case {
    std::string token;
    std::optional<std::chrono::seconds> lifetime;  // none: an invalid expiry
  };
  // The expected lifetimes show a 30-second allowance: an expiry 3600 s ahead yields 3570 s and 31
  // s ahead yields 1 s, while 30 s or 1 s ahead clamp to zero. An expiry equal to or before now is
  // invalid. So are tokens without exactly three non-empty segments, a trailing '=' pad, a
  // missing, negative, fractional, quoted or duplicated exp, and a payload that is not base64url.
  // The array payload holding one number is accepted.
  const Case cases[] = {
      {token_with_payload(R"({"exp":)" + std::to_string(kWallNow + 3600) + "}"), 3570s},
      {token_with_payload(R"({"sub":"u","exp":)" + std::to_string(kWallNow + 31) + R"(,"iat":1})"), 1s},
      {token_with_payload("[" + std::to_string(kWallNow + 100) + "]"), 70s},
      {token_with_payload(R"({"exp":)" + std::to_string(kWallNow + 30) + "}"), 0s},
      {token_with_payload(R"({"exp":)" + std::to_string(kWallNow + 1) + "}"), 0s},
      {token_with_payload(R"({"exp":)" + now + "}"), std::nullopt},
      {token_with_payload(R"({"exp":)" + std::to_string(kWallNow - 1) + "}"), std::nullopt},
      {common::base64url_encode(R"({"exp":1900000000})") + ".sig", std::nullopt},
      {"a." + common::base64url_encode(R"({"exp":1900000000})") + ".b.c", std::nullopt},
      {"a.." + common::base64url_encode(R"({"exp":1900000000})"), std::nullopt},
      {"." + common::base64url_encode(R"({"exp":1900000000})") + ".sig", std::nullopt},
      {"a." + common::base64url_encode(R"({"exp":1900000000} )") + "=.sig", std::nullopt},
      {token_with_payload(R"({"sub":"u"})"), std::nullopt},
      {token_with_payload(R"({"exp":-5})"), std::nullopt},
      {token_with_payload(R"({"exp":1900000000.5})"), std::nullopt},
      {token_with_payload(R"({"exp":"1900000000"})"), std::nullopt},
      {token_with_payload(R"({"exp":1900000000,"exp":1900000000})"), std::nullopt},
      {"a.not base64.c", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    auto cached = CachedSession::create({c.token, "user_01A", "a@example.com"}, clock);
    if (!c.lifetime) {
      ASSERT_FALSE(cached);
      EXPECT_EQ(cached.error().display(), "invalid local state: WorkOS access token has an invalid expiry");
      continue;
    }
    ASSERT_TRUE(cached) << cached.error().display();
    // valid_until is the boot clock's now (1000 s) plus the lifetime, so the deadline no longer
    // follows the wall clock.
    EXPECT_EQ(cached->valid_until, BootClock::time_point(1000s) + *c.lifetime);
    EXPECT_EQ(cached->session.email, "a@example.com");
  }

  // The largest unsigned 64-bit value gets its own out-of-range error, distinct from an invalid
  // expiry.
  auto far = CachedSession::create({token_with_payload(R"({"exp":18446744073709551615})"), "u", "e"}, clock);
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().display(), "invalid local state: WorkOS access token expiry is out of range");
  auto early = CachedSession::create({token_with_payload(R"({"exp":1})"), "u", "e"}, {&boot_at_1000, &wall_before_epoch});
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().display(), "invalid local state: system clock precedes the Unix epoch");
}

TEST(CachedSessionTest, IsHandedOutOnlyWhileItOutlastsTheMargin) {
  CachedSession cached{{"t", "u", "e"}, BootClock::time_point(1000s)};
  // valid_beyond is strict: it is true only when the time left exceeds the margin, so exactly at
  // valid_until is false, and at 955 s, with 45 s left, margins of both 45 s and 60 s fail.
  EXPECT_FALSE(cached.valid_beyond(0s, BootClock::time_point(1000s))) << "exactly at valid_until";
  EXPECT_TRUE(cached.valid_beyond(0s, BootClock::time_point(1000s) - 1ns));
  EXPECT_FALSE(cached.valid_beyond(0s, BootClock::time_point(2000s)));
  EXPECT_TRUE(cached.valid_beyond(0s, BootClock::time_point(955s)));
  EXPECT_FALSE(cached.valid_beyond(60s, BootClock::time_point(955s))) << "45 seconds left, 60 asked";
  EXPECT_FALSE(cached.valid_beyond(45s, BootClock::time_point(955s)));
}

using SessionTest = testing::SessionFixture;
using testing::g_passed_ns;

TEST_F(SessionTest, SignedOutSendsNothing) {
  // Signed out, only session_with_margin and backup_account report not_logged_in, while
  // refresh_known_session, auth_status and known_account succeed with nothing known; neither the
  // config nor the authenticate endpoint is contacted.
  auto session = run(runtime_, client_.session_with_margin(0s));
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind(), Kind::not_logged_in);
  EXPECT_TRUE(run(runtime_, client_.refresh_known_session(60s)));
  EXPECT_TRUE(run(runtime_, client_.auth_status()));
  EXPECT_EQ(run(runtime_, client_.backup_account()).error().kind(), Kind::not_logged_in);
  auto known = run(runtime_, client_.known_account());
  ASSERT_TRUE(known);
  EXPECT_FALSE(known->has_value());
  EXPECT_EQ(requests_to("/auth/config"), 0u);
  EXPECT_EQ(requests_to("/user_management/authenticate"), 0u);
}

TEST_F(SessionTest, RestoresTheSignInAndRotatesTheStoredToken) {
  std::string first = store_signed_in_token();
  // auth_status spends the stored token on one refresh grant, caches the session and stores the
  // rotated token, so the stored value must differ from the first.
  ASSERT_TRUE(run(runtime_, client_.auth_status()));
  auto session = cached();
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "user_01STANDIN");
  EXPECT_EQ(shown_account(), "user@example.com");
  auto stored = run(runtime_, client_.load_refresh_token());
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, first) << "the rotated token replaces the spent one";

  auto account = run(runtime_, client_.backup_account());
  ASSERT_TRUE(account) << account.error().display();
  EXPECT_EQ(*account, (BackupAccount{stand_in_.api_origin(), "user_01STANDIN"}));
  // backup_account is served from the cached session, leaving the grant count at the one made by
  // auth_status.
  EXPECT_EQ(counters().refresh_grants, 1u) << "a valid cached session needs no request";
}

TEST_F(SessionTest, TwoConcurrentCallersMakeOneGrant) {
  store_signed_in_token();
  // Two access_token calls run concurrently on the same client; both get the same token from a
  // single grant, so the renewal is shared rather than repeated.
  auto tokens = run(runtime_, [](NorvaneClient client) -> boost::asio::awaitable<std::pair<std::string, std::string>> {
    auto executor = co_await boost::asio::this_coro::executor;
    auto a = async::spawn(executor, client.access_token());
    auto b = async::spawn(executor, client.access_token());
    auto first = co_await a.join();
    auto second = co_await b.join();
    co_return std::pair{first.value().value(), second.value().value()};
  }(client_));
  EXPECT_EQ(tokens.first, tokens.second);
  EXPECT_EQ(counters().refresh_grants, 1u);
}

// Time asleep counts: a token that outlived its lifetime during sleep is renewed, never sent.
TEST_F(SessionTest, RenewsAfterTheLifetimePassesAsleepOrAwakeAndHonoursTheMargin) {
  control("/control/settings", R"({"token_lifetime_s":630})");
  store_signed_in_token();
  auto first = run(runtime_, client_.access_token());
  ASSERT_TRUE(first) << first.error().display();

  // After 540 s, 60 s remain and the cached token is reused without a grant.
  g_passed_ns = std::chrono::nanoseconds(9min).count();
  EXPECT_EQ(run(runtime_, client_.access_token()).value(), *first);
  EXPECT_EQ(counters().refresh_grants, 1u);

  // 45 seconds left: enough for an ordinary request, not for the backup run's 60.
  g_passed_ns = std::chrono::nanoseconds(600s - 45s).count();
  EXPECT_EQ(run(runtime_, client_.access_token()).value(), *first);
  // access_token still accepts 45 s left, but refresh_known_session with a 60 s margin forces the
  // second grant, which restarts the 600 s lifetime from 555 s.
  ASSERT_TRUE(run(runtime_, client_.refresh_known_session(60s)));
  EXPECT_EQ(counters().refresh_grants, 2u);

  // Seventy minutes in, well past the renewed deadline at 1155 s: the account is still known from
  // the expired cache, but no usable cached session remains, so access_token makes the third
  // grant.
  g_passed_ns = std::chrono::nanoseconds(1h).count() + std::chrono::nanoseconds(10min).count();
  auto known = run(runtime_, client_.known_account());
  ASSERT_TRUE(known && known->has_value()) << "an expired cached session still names its account";
  EXPECT_EQ((*known)->user_id, "user_01STANDIN");
  EXPECT_FALSE(cached());
  auto after_sleep = run(runtime_, client_.access_token());
  ASSERT_TRUE(after_sleep) << after_sleep.error().display();
  EXPECT_EQ(counters().refresh_grants, 3u);
}

TEST_F(SessionTest, OnlyA401DeletesTheRefreshToken) {
  store_signed_in_token();
  ASSERT_TRUE(run(runtime_, client_.auth_status()));
  auto current = run(runtime_, client_.load_refresh_token()).value();
  // A 400 invalid_grant is reported as a service error and leaves the stored refresh token
  // unchanged.
  control("/control/faults", R"({"endpoint":"authenticate","status":400,"body":"{\"error\":\"invalid_grant\"}"})");
  auto rejected = run(runtime_, client_.refresh_session());
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().kind(), Kind::workos);
  EXPECT_EQ(run(runtime_, client_.load_refresh_token()).value(), current);

  control("/control/revoke", "{}");
  auto revoked = run(runtime_, client_.refresh_session());
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().kind(), Kind::authentication_rejected);
  EXPECT_EQ(run(runtime_, client_.load_refresh_token()).error().kind(), Kind::not_logged_in);
  EXPECT_TRUE(cached()) << "the cached session outlives the rejection";
  EXPECT_EQ(shown_account(), "user@example.com");
  EXPECT_TRUE(run(runtime_, client_.auth_status())) << "signed out is not an error";
}

// A caller that gives up does not stop the renewal it started: the rotated token is stored and
// the next caller takes the renewed session without a second grant.
TEST_F(SessionTest, ACallerThatGivesUpLeavesTheRenewalWhole) {
  std::string first = store_signed_in_token();
  // The authenticate endpoint is delayed 2 s, so the 500 ms timeout abandons the first
  // access_token while its grant is still in flight.
  control("/control/faults", R"({"endpoint":"authenticate","delay_ms":2000})");
  auto gave_up = run(runtime_, [](NorvaneClient client) -> boost::asio::awaitable<bool> {
    auto outcome = co_await async::timeout(500ms, client.access_token());
    co_return !outcome;
  }(client_));
  EXPECT_TRUE(gave_up);
  auto next = run(runtime_, client_.access_token());
  ASSERT_TRUE(next) << next.error().display();
  auto stored = run(runtime_, client_.load_refresh_token());
  ASSERT_TRUE(stored);
  EXPECT_NE(*stored, first);
  // A single grant across both calls shows that the second caller took the session the abandoned
  // renewal finished.
  EXPECT_EQ(counters().refresh_grants, 1u);
}

TEST_F(SessionTest, SignOutClearsEverythingAndTellsTheServiceOnlyWithASession) {
  store_signed_in_token();
  ASSERT_TRUE(run(runtime_, client_.auth_status()));
  // With a session, logout calls the sign-out endpoint once and clears the cache, the shown
  // account and the stored token.
  auto out = run(runtime_, client_.logout());
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(requests_to("/auth/logout"), 1u);
  EXPECT_FALSE(cached());
  EXPECT_EQ(shown_account(), std::nullopt);
  EXPECT_EQ(run(runtime_, client_.load_refresh_token()).error().kind(), Kind::not_logged_in);

  // Only a stale shown account is left, with no session behind it; logout clears it without
  // contacting the service, so the sign-out count stays at one.
  client_.store().account_changed("stale@example.com");
  ASSERT_TRUE(run(runtime_, client_.logout()));
  EXPECT_EQ(requests_to("/auth/logout"), 1u) << "signed out: nothing is sent";
  EXPECT_EQ(shown_account(), std::nullopt);
}

TEST_F(SessionTest, ASignOutTheServiceRefusesStillEndsTheLocalSession) {
  store_signed_in_token();
  ASSERT_TRUE(run(runtime_, client_.auth_status()));
  // A 500 from the sign-out endpoint comes back as a response error named "sign out", yet the
  // cached session and the shown account are still cleared.
  control("/control/faults", R"({"endpoint":"logout","status":500,"body":"down"})");
  auto out = run(runtime_, client_.logout());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), Kind::response);
  EXPECT_EQ(out.error().operation(), "sign out");
  EXPECT_FALSE(cached());
  EXPECT_EQ(shown_account(), std::nullopt);
}

// Without a credential store the rotated token cannot be kept: the renewed session is used and
// the token stays in memory, so later renewals still work in this process.
TEST_F(SessionTest, ARotatedTokenTheStoreCannotKeepStaysInMemory) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
  ::unsetenv("DISPLAY");
  // Built with create instead of the fixture's create_ephemeral, so token storage goes to the
  // credential store, which the bus address above makes unreachable.
  auto client = NorvaneClient::create(stand_in_.api_origin(), options()).value();
  auto grant = testing::sign_in(runtime_, control_, stand_in_);
  // The refresh token is put straight into the client's in-memory slot under its lock, since it
  // cannot be stored through the credential store.
  run(runtime_, [](NorvaneClient c, std::string token) -> boost::asio::awaitable<int> {
    auto refresh = co_await c.refresh_lock().lock();
    *refresh = std::move(token);
    co_return 0;
  }(client, grant.refresh_token));

  // The grant succeeds but keeping the rotated token fails, so access_token reports
  // credential_store while the renewed session is still cached and its account shown.
  auto renewed = run(runtime_, client.access_token());
  ASSERT_FALSE(renewed);
  EXPECT_EQ(renewed.error().kind(), Kind::credential_store);
  auto session = run(runtime_, client.cached_session(0s));
  ASSERT_TRUE(session) << "the renewed session is cached all the same";
  ASSERT_TRUE(client.store().snapshot()->session.signed_in);
  EXPECT_EQ(client.store().snapshot()->session.signed_in->account, "user@example.com");
  EXPECT_EQ(run(runtime_, client.access_token()).value(), session->access_token);

  // Two hours on, the cache has expired; the second grant succeeds with the rotated token held in
  // memory, and only storing it fails again.
  g_passed_ns = std::chrono::nanoseconds(2h).count();
  auto again = run(runtime_, client.access_token());
  EXPECT_EQ(again.error().kind(), Kind::credential_store) << "renewed from the token kept in memory";
  EXPECT_EQ(counters().refresh_grants, 2u);
  EXPECT_TRUE(run(runtime_, client.cached_session(0s)));
}

}  // namespace
}  // namespace norvane::desktop
