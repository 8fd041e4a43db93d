#pragma once

// A signed-out online client on an in-process stand-in, with a boot clock the test moves and the
// stand-in's control API at hand.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "async/time.h"
#include "common-api/url_encoding.h"
#include "common-api/whatwg_url.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/account/tests/online_test_support.h"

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
    NorvaneClient::Options options;
    options.identity_url = stand_in_.identity_origin();
    options.clock = SessionClock{&test_boot_now, &std::chrono::system_clock::now};
    return options;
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
  // Waits until `client` has a sign-in waiting in the browser; its page.
  std::optional<std::string> waiting_sign_in_page(const NorvaneClient& client) {
    return run(runtime_, [](NorvaneClient c) -> boost::asio::awaitable<std::optional<std::string>> {
      for (int i = 0; i < 2000; ++i) {
        {
          auto slot = co_await c.pending_login_url().lock();
          if (*slot) co_return *slot;
        }
        co_await async::sleep_for(5ms);
      }
      co_return std::nullopt;
    }(client));
  }
  // The port of the callback listener that a sign-in page redirects to.
  static std::uint16_t callback_port(const std::string& sign_in_page) {
    auto url = common_api::parse_url(sign_in_page).value();
    for (const auto& [name, value] : common_api::url::parse_form_urlencoded(url.query.value_or(""))) {
      if (name == "redirect_uri") return common_api::parse_url(value).value().port.value_or(0);
    }
    return 0;
  }
  static bool port_is_closed(std::uint16_t port) {
    boost::asio::io_context context;
    boost::asio::ip::tcp::socket socket(context);
    boost::system::error_code error;
    socket.connect({boost::asio::ip::address_v4::loopback(), port}, error);
    return error == boost::asio::error::connection_refused;
  }

  std::optional<RefreshedSession> cached(Margin margin = 0s) { return run(runtime_, client_.cached_session(margin)); }
  std::optional<std::string> shown_account() {
    auto session = client_.store().snapshot()->session;
    if (!session.signed_in) return std::nullopt;
    return session.signed_in->account;
  }
};

}  // namespace norvane::desktop::testing
