/*
 * Tests for the browser sign-in: `parse_callback` reading one raw request, `receive_callback` and
 * `wait_for_callback` serving a listening port, and `NorvaneClient::login` driving a browser
 * program end to end. `CallbackTest` owns a loopback listener on a port picked by the system, runs
 * the wait on its runtime and plays the browser itself with blocking sockets. Each exchange writes
 * one request and reads until the server closes. `SignInTest` instead starts the `fake-browser`
 * program, which writes each URL it was given as one line of `record_`. Those lines are then
 * polled and compared with `pending_login_url` and the callback port.
 */
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <fstream>
#include <thread>

#include "async/task.h"
#include "async/time.h"
#include "common-api/url_encoding.h"
#include "common-api/whatwg_url.h"
#include "desktop-common/account/browser_sign_in.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/account/tests/session_fixture.h"

namespace norvane::desktop {
namespace {

using boost::asio::ip::tcp;
using namespace std::chrono_literals;
using Kind = DesktopError::Kind;
using testing::run;

// Content-Length 42 is exactly the length of the body text, and with `Connection: close` the
// client's read in `exchange` ends only when the server closes, so the whole answer must equal
// this string byte for byte.
constexpr std::string_view kAcceptedAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 42\r\nConnection: close\r\n\r\n"
    "Login received. You can return to Norvane.";
// 55 is the byte length of "Login was not completed. Return to Norvane for details.", so the page
// ends where the declared length says.
constexpr std::string_view kRefusedAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 55\r\n"
    "Connection: close\r\n\r\nLogin was not completed. Return to Norvane for details.";

// Builds a complete GET request ending in the blank line, with the target and version given; the
// version parameter lets a case send an otherwise valid HTTP/1.0 request.
std::string get(std::string_view target, std::string_view version = "HTTP/1.1") {
  return "GET " + std::string(target) + " " + std::string(version) + "\r\nHost: 127.0.0.1\r\n\r\n";
}

// The expected outcome is either the returned code or, on failure, the error's display text. Each
// case is checked against the expected state "s".
TEST(ParseCallbackTest, AcceptsOnlyTheExpectedCallback) {
  struct Case {
    std::string request;
    std::string outcome;  // the code, or the error's display text
  };
  // The byte 0xff after the state value is not valid UTF-8. It sits at index 33 of the request:
  // "GET " is 4 bytes and the 29 bytes of the target before it bring the offset to 33.
  const std::string bad_utf8 = "GET /auth/callback?code=a&state=s\xff HTTP/1.1\r\n\r\n";
  // The cases show the rules: a request line without CRLF still parses, parameters may come in any
  // order, and the first `code` and `state` win over repeats. An `error` parameter beats both a
  // code and a wrong state, and `error_description` is shown in place of `error`. A missing state
  // counts as a mismatch. An empty code counts as missing. The path must match exactly, so a
  // trailing slash fails. HTTP/1.0 or a method other than GET fails as not a GET.
  const Case cases[] = {
      {get("/auth/callback?code=c1&state=s"), "c1"},
      {"GET /auth/callback?state=s&code=c1 HTTP/1.1", "c1"},
      {get("/auth/callback?code=x%2By+z&state=s&code=second&state=other"), "x+y z"},
      {get("/auth/callback?code=c1&state=s&error=access_denied&error_description=The+user+said+no"),
       "login callback failed: WorkOS rejected login: The user said no"},
      {get("/auth/callback?error=access_denied&state=wrong"), "login callback failed: WorkOS rejected login: access_denied"},
      {get("/auth/callback?code=c1&state=wrong"), "login callback failed: state did not match"},
      {get("/auth/callback?code=c1"), "login callback failed: state did not match"},
      {get("/auth/callback?code=&state=s"), "login callback failed: authentication code is missing"},
      {get("/auth/callback?state=s"), "login callback failed: authentication code is missing"},
      {get("/favicon.ico"), "login callback failed: unexpected path"},
      {get("/auth/callback/?code=c1&state=s"), "login callback failed: unexpected path"},
      {get("/auth/callback?code=c1&state=s", "HTTP/1.0"), "login callback failed: request was not an HTTP GET"},
      {"POST /auth/callback?code=c1&state=s HTTP/1.1\r\n\r\n", "login callback failed: request was not an HTTP GET"},
      {"GET HTTP/1.1\r\n\r\n", "login callback failed: request was not an HTTP GET"},
      {"", "login callback failed: request was not an HTTP GET"},
      {bad_utf8, "login callback failed: invalid utf-8 sequence of 1 bytes from index 33"},
  };
  // Every failure, whatever its cause, must carry the `login_callback` kind, so callers can tell
  // it apart from open-browser or timeout errors.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    auto code = parse_callback(c.request, "s");
    // "x%2By+z" decodes to "x+y z": `%2B` becomes a literal plus and a bare `+` becomes a space.
    EXPECT_EQ(code ? *code : code.error().display(), c.outcome);
    if (!code) {
      EXPECT_EQ(code.error().kind(), Kind::login_callback);
    }
  }

  // "a+b%2Fc" decodes to "a b/c", which equals the expected state only if decoding happens before
  // the comparison.
  auto decoded = parse_callback(get("/auth/callback?code=c1&state=a+b%2Fc"), "a b/c");
  EXPECT_TRUE(decoded) << "state is compared decoded";
  // A target that does not begin with a path cannot be parsed as a URL, and that failure must
  // still be reported as a login callback error.
  auto unparsable = parse_callback(get(":99999/auth/callback?code=c1&state=s"), "s");
  ASSERT_FALSE(unparsable);
  EXPECT_EQ(unparsable.error().kind(), Kind::login_callback);
}

// The listener side of a callback, with a blocking client of the test's own.
class CallbackTest : public ::testing::Test {
 protected:
  // Members initialise in declaration order: the runtime must exist before the acceptor takes its
  // executor, and the acceptor must be open before `port_` reads its port. Port 0 lets the system
  // pick a free one.
  async::Runtime runtime_{2};
  tcp::acceptor listener_{runtime_.executor(), tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)};
  // The port is kept apart from `listener_` because `TheTimeLimitClosesThePort` moves the listener
  // away and still has to probe this port afterwards.
  std::uint16_t port_ = listener_.local_endpoint().port();
  // A separate context for the test's blocking client sockets, so they never run on the runtime
  // that serves the callback.
  boost::asio::io_context client_context_;

  // Starts one wait on the runtime and returns at once. The coroutine holds `listener_` by
  // reference, so the fixture must outlive the task.
  async::Task<Result<std::string, DesktopError>> receive(std::string state = "s") {
    return runtime_.spawn([](tcp::acceptor& listener, std::string expected) -> boost::asio::awaitable<Result<std::string, DesktopError>> {
      co_return co_await receive_callback(listener, std::move(expected));
    }(listener_, std::move(state)));
  }

  tcp::socket connect() {
    tcp::socket socket(client_context_);
    socket.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_));
    return socket;
  }

  // Sends `request` (then ends the sending side when asked) and reads the whole answer.
  std::string exchange(std::string_view request, bool end_sending = false) {
    auto socket = connect();
    boost::asio::write(socket, boost::asio::buffer(request));
    if (end_sending) socket.shutdown(tcp::socket::shutdown_send);
    std::string answer;
    boost::system::error_code error;
    boost::asio::read(socket, boost::asio::dynamic_buffer(answer), error);
    return answer;
  }

  // Blocks until the spawned wait finishes and unwraps the join's wrapping layers to reach the
  // callback result itself.
  Result<std::string, DesktopError> outcome(async::Task<Result<std::string, DesktopError>>& task) {
    return runtime_.block_on(task.join()).value().value();
  }
};

// After one accepted callback the listener must be closed, so a second connection to the same port
// is refused rather than left hanging.
TEST_F(CallbackTest, AnswersTheBrowserAndThenClosesThePort) {
  auto task = receive();
  EXPECT_EQ(exchange(get("/auth/callback?code=c1&state=s")), kAcceptedAnswer);
  EXPECT_EQ(outcome(task).value(), "c1");
  boost::system::error_code refused;
  tcp::socket second(client_context_);
  second.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_), refused);
  EXPECT_EQ(refused, boost::asio::error::connection_refused);
}

TEST_F(CallbackTest, ARefusedCallbackGetsTheFailurePageAndEndsTheWait) {
  auto task = receive();
  EXPECT_EQ(exchange(get("/auth/callback?code=c1&state=wrong")), kRefusedAnswer);
  EXPECT_EQ(outcome(task).error().display(), "login callback failed: state did not match");
}

// Requests that are not for the callback path do not end the wait, nor does a connection that
// sends nothing: the browser's own callback still comes through.
TEST_F(CallbackTest, OtherRequestsLeaveTheWaitGoingOn) {
  // Returns a request exactly `size` bytes long: the head, then `size - head.size() - 4` padding
  // bytes, then the 4-byte "\r\n\r\n". So `size` must be at least the head length plus 4.
  auto padded = [](std::size_t size) {
    std::string head = "GET /auth/callback?code=c1&state=s HTTP/1.1\r\nX-Pad: ";
    return head + std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
  };
  struct Case {
    std::string request;
    bool end_sending;
    std::string answer;
  };
  // Wrong paths, HTTP/1.0, POST and bytes that are not HTTP all get the failure page and the wait
  // goes on. A request cut off by the client's end of stream, or one over the size limit, gets no
  // answer at all.
  const Case cases[] = {
      {get("/favicon.ico"), false, std::string(kRefusedAnswer)},
      {get("/auth/callback?code=c1&state=s", "HTTP/1.0"), false, std::string(kRefusedAnswer)},
      {"POST /auth/callback?code=c1&state=s HTTP/1.1\r\n\r\n", false, std::string(kRefusedAnswer)},
      {"\x16\x03\x01 not http\r\n\r\n", false, std::string(kRefusedAnswer)},
      {"GET /auth/callback?code=c1&state=s HTTP/1.1\r\n", true, ""},  // closed early: no answer
      {padded(kCallbackRequestLimit + 1), false, ""},                 // too large: no answer
  };
  auto task = receive();
  // This connection stays open and sends nothing for the whole loop, so the later exchanges prove
  // that a silent client does not block others.
  auto silent = connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 40));
    EXPECT_EQ(exchange(c.request, c.end_sending), c.answer);
  }
  EXPECT_FALSE(task.is_finished());
  // A request of exactly `kCallbackRequestLimit` bytes is accepted while one byte more is dropped,
  // so the limit is inclusive.
  EXPECT_EQ(exchange(padded(kCallbackRequestLimit)), kAcceptedAnswer);
  EXPECT_EQ(outcome(task).value(), "c1");
}

TEST_F(CallbackTest, TheTimeLimitClosesThePort) {
  // The listener is moved into the wait, and the 50 ms limit runs out because no request ever
  // arrives.
  auto waited = run(runtime_, wait_for_callback(std::move(listener_), "s", 50ms));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().display(), "login timed out");
  boost::system::error_code refused;
  tcp::socket late(client_context_);
  late.connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port_), refused);
  EXPECT_EQ(refused, boost::asio::error::connection_refused);
}

// Sign-in against the stand-in identity service, with the fake browser as the opener.
class SignInTest : public testing::SessionFixture {
 protected:
  // The file the browser program appends to, one URL per line. It lives under the fixture's
  // `root_`.
  std::filesystem::path record_ = root_ / "opened.txt";

  // Each client gets its own browser mode and time limit. `create_ephemeral` is used, and
  // `.value()` aborts the test if creation fails.
  NorvaneClient client_with(std::string mode, std::chrono::steady_clock::duration limit = 20s) {
    auto options = this->options();
    options.browser = {std::string(NORVANE_BIN_DIR) + "/fake-browser", {"--mode", std::move(mode), "--record", record_.string()}};
    options.sign_in_time_limit = limit;
    return NorvaneClient::create_ephemeral(stand_in_.api_origin(), std::move(options)).value();
  }

  // The URLs the fake browser was given, once it has recorded `count` of them (it runs apart
  // from the sign-in, which may end before the browser has written its record).
  std::vector<std::string> opened(std::size_t count = 1) {
    // Rereads the whole file on each try and sleeps 5 ms between tries. After 2000 tries, about
    // ten seconds, it returns whatever lines it has, which may be fewer than `count`.
    std::vector<std::string> lines;
    for (int attempt = 0; attempt < 2000 && lines.size() < count; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(5ms);
      lines.clear();
      std::ifstream in(record_);
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }

  // Copies the URL held under the client's `pending_login_url` lock; `std::nullopt` means no
  // sign-in is waiting on a page.
  std::optional<std::string> pending(const NorvaneClient& client) {
    return run(runtime_, [](NorvaneClient c) -> boost::asio::awaitable<std::optional<std::string>> {
      auto slot = co_await c.pending_login_url().lock();
      co_return *slot;
    }(client));
  }

};

TEST_F(SignInTest, SignsInThroughTheBrowser) {
  // The browser asks the callback's port for its icon first, as browsers may.
  auto client = client_with("favicon-first");
  auto signed_in = run(runtime_, client.login());
  ASSERT_TRUE(signed_in) << signed_in.error().display();
  ASSERT_TRUE(client.store().snapshot()->session.signed_in);
  EXPECT_EQ(client.store().snapshot()->session.signed_in->account, "user@example.com");
  EXPECT_TRUE(run(runtime_, client.load_refresh_token()));
  auto session = run(runtime_, client.cached_session(0s));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "user_01STANDIN");
  // Exactly one authorization-code exchange reached the service for this sign-in.
  EXPECT_EQ(counters().code_grants, 1u);
  EXPECT_EQ(pending(client), std::nullopt);

  // The opened authorize URL must carry these seven query parameters in this order, including the
  // PKCE challenge fields.
  auto url = common_api::parse_url(opened().at(0)).value();
  std::vector<std::string> names;
  for (const auto& [name, value] : common_api::url::parse_form_urlencoded(*url.query)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"client_id", "redirect_uri", "response_type", "provider", "state",
                                             "code_challenge", "code_challenge_method"}));
  EXPECT_EQ(url.path(), "/user_management/authorize");
}

TEST_F(SignInTest, AFailedSignInLeavesTheEarlierAccountSignedIn) {
  struct Case {
    std::string mode;
    std::string authorize;  // the stand-in's script
    std::string error;
  };
  // Every failing browser still approves. The failure is set by the service's authorize script, so
  // each case exercises the callback's error path.
  const Case cases[] = {
      {"approve", R"({"mode":"deny"})", "login callback failed: WorkOS rejected login: The user denied access"},
      {"approve", R"({"mode":"wrong_state"})", "login callback failed: state did not match"},
      {"approve", R"({"mode":"no_code"})", "login callback failed: authentication code is missing"},
  };
  auto client = client_with("approve");
  // The first client signs in as a known account, whose refresh token is kept to compare after the
  // failures.
  control("/control/authorize", R"({"mode":"approve","email":"first@example.com"})");
  ASSERT_TRUE(run(runtime_, client.login()));
  auto token = run(runtime_, client.load_refresh_token()).value();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    control("/control/authorize", c.authorize);
    // A fresh client per case; its failed sign-in must leave no pending URL and no signed-in
    // account of its own.
    auto failing = client_with(c.mode);
    // The failing client shares nothing with the signed-in one; run its sign-in and check the
    // first client stays as it was.
    auto failed = run(runtime_, failing.login());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), c.error);
    EXPECT_EQ(pending(failing), std::nullopt);
    EXPECT_FALSE(failing.store().snapshot()->session.signed_in);
  }
  // A failed sign-in on the signed-in client itself.
  control("/control/authorize", R"({"mode":"deny"})");
  // A failed login on an already signed-in client must keep both the previous account and the very
  // same refresh token.
  ASSERT_FALSE(run(runtime_, client.login()));
  EXPECT_EQ(client.store().snapshot()->session.signed_in->account, "first@example.com");
  EXPECT_EQ(run(runtime_, client.load_refresh_token()).value(), token);
}

TEST_F(SignInTest, AnOpenerThatFailsEndsTheSignIn) {
  // "false" starts but exits with a failure status, while the nonexistent path cannot start at
  // all; both must end the sign-in with `open_browser`.
  for (std::string program : {"false", "/nonexistent/xdg-open"}) {
    SCOPED_TRACE(program);
    auto options = this->options();
    options.browser = {program, {}};
    auto client = NorvaneClient::create_ephemeral(stand_in_.api_origin(), std::move(options)).value();
    auto failed = run(runtime_, client.login());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind(), Kind::open_browser);
    EXPECT_TRUE(failed.error().display().starts_with("could not open the login page: ")) << failed.error().display();
    EXPECT_EQ(pending(client), std::nullopt);
  }
}

TEST_F(SignInTest, AWalkedAwaySignInTimesOutAndClosesItsPort) {
  // The browser in "never" mode records the URL but never calls back, so the 300 ms limit ends the
  // sign-in.
  auto client = client_with("never", 300ms);
  auto failed = run(runtime_, client.login());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "login timed out");
  EXPECT_EQ(pending(client), std::nullopt);
  // The callback port is read back from the recorded URL and must no longer accept connections
  // once the sign-in has timed out.
  EXPECT_TRUE(port_is_closed(callback_port(opened().at(0))));
}

// Reopening does nothing without a sign-in; during one it opens the same page again. A sign-in
// abandoned by its caller frees its port.
TEST_F(SignInTest, ReopensTheWaitingPageAndAnAbandonedSignInFreesItsPort) {
  auto client = client_with("never");
  // With no sign-in running, reopening succeeds but starts no browser, so the record file is never
  // created.
  ASSERT_TRUE(run(runtime_, client.reopen_login()));
  EXPECT_FALSE(std::filesystem::exists(record_));

  auto sign_in = runtime_.spawn(client.login());
  // Waits until the spawned login has published its page URL; reopening before that point would
  // find nothing to open.
  auto url = waiting_sign_in_page(client);
  ASSERT_TRUE(url);
  auto reopened = run(runtime_, client.reopen_login());
  ASSERT_TRUE(reopened) << reopened.error().display();
  auto lines = opened(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], *url);
  EXPECT_EQ(lines[1], *url);

  // Aborting the task must show as a cancellation, and the port must be closed even though no
  // timeout or callback ended the wait.
  sign_in.abort();
  EXPECT_TRUE(runtime_.block_on(sign_in.join()).value().is_cancelled());
  EXPECT_TRUE(port_is_closed(callback_port(*url)));
}

}  // namespace
}  // namespace norvane::desktop
