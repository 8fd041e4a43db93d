#pragma once

// A signed-out online client on an in-process stand-in, with a boot clock the test moves and the
// stand-in's control API at hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "desktop-common/norvane_client.h"
#include "desktop-common/tests/online_test_support.h"

namespace norvane::desktop::testing {

namespace http = boost::beast::http;
using namespace std::chrono_literals;
using online_service::testing::OnlineStandIn;

// The boot clock of the tests: the real one plus time the test lets pass (asleep or awake, the
// boot clock counts both).
inline std::atomic<std::int64_t> g_passed_ns{0};
inline BootClock::time_point test_boot_now() { return BootClock::now() + std::chrono::nanoseconds(g_passed_ns.load()); }

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() { g_passed_ns = 0; }
  ~SessionFixture() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("norvane-session-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  OnlineStandIn stand_in_{root_};
  async::Runtime runtime_{2};
  HttpClient control_ = HttpClient::create().value();

  NorvaneClient::Options options() const {
    return {stand_in_.identity_origin(), SessionClock{&test_boot_now, &std::chrono::system_clock::now}, std::nullopt};
  }
  NorvaneClient client_ = NorvaneClient::create_ephemeral(stand_in_.api_origin(), options()).value();

  void control(const std::string& path, const std::string& json) {
    auto answer = send(runtime_, control_, {http::verb::post, stand_in_.control_origin() + path, {}, "application/json", json});
    ASSERT_EQ(answer.status, 204) << answer.body;
  }
  online_service::Counters counters() {
    auto answer = send(runtime_, control_, {http::verb::get, stand_in_.control_origin() + "/control/counters", {}, {}, {}});
    return common::codec::read_text<online_service::Counters>(answer.body).value();
  }
  std::size_t requests_to(const std::string& path) {
    auto answer = send(runtime_, control_, {http::verb::get, stand_in_.control_origin() + "/control/log", {}, {}, {}});
    auto log = common::codec::read_text<std::vector<online_service::RequestLogEntry>>(answer.body).value();
    return std::count_if(log.begin(), log.end(), [&](const auto& entry) { return entry.path == path; });
  }
  // Signs in at the stand-in and keeps the refresh token, as a sign-in from an earlier run would.
  std::string store_signed_in_token() {
    auto grant = testing::sign_in(runtime_, control_, stand_in_);
    EXPECT_TRUE(run(runtime_, client_.store_refresh_token(grant.refresh_token)));
    return grant.refresh_token;
  }
  std::optional<RefreshedSession> cached(Margin margin = 0s) { return run(runtime_, client_.cached_session(margin)); }
  std::optional<std::string> shown_account() {
    auto session = client_.store().snapshot()->session;
    if (!session.signed_in) return std::nullopt;
    return session.signed_in->account;
  }
};

}  // namespace norvane::desktop::testing
