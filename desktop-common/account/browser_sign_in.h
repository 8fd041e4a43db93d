#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

// The browser half of a sign-in: the program that opens the sign-in page, and the one-shot
// loopback listener that receives the identity service's redirect. `NorvaneClient::login` and
// `reopen_login` put them together.
namespace norvane::desktop {

// How the sign-in page is opened: `program` with `args`, then the URL as one more argument. No
// shell is involved, so nothing in the URL is ever interpreted.
struct BrowserCommand {
  std::string program = "xdg-open";
  std::vector<std::string> args;
};

// How long a sign-in waits for the browser's redirect.
inline constexpr std::chrono::seconds kSignInTimeLimit{300};

// The largest callback request read.
inline constexpr std::size_t kCallbackRequestLimit = 16384;

// The path the identity service redirects to, on 127.0.0.1 and the listener's port.
inline constexpr std::string_view kCallbackPath = "/auth/callback";

// The code of a callback request for a sign-in that expects `state`, or `LoginCallback`.
Result<std::string, DesktopError> parse_callback(std::string_view request, std::string_view expected_state);

// `LoginCallback` with `message`.
DesktopError callback_error(std::string message);

// Serves connections of this user on `listener` until one brings a request for the callback
// path, answers the browser with a short page and returns the code of `parse_callback`; the
// listener accepts nothing more. Other users' connections are closed unread; other requests are
// answered as refused callbacks without ending the wait.
boost::asio::awaitable<Result<std::string, DesktopError>> receive_callback(boost::asio::ip::tcp::acceptor& listener,
                                                                           std::string expected_state);

// `receive_callback` within `time_limit` (`LoginTimeout` after it). The listener is closed when
// the wait ends, whatever its outcome.
boost::asio::awaitable<Result<std::string, DesktopError>> wait_for_callback(boost::asio::ip::tcp::acceptor listener,
                                                                            std::string expected_state,
                                                                            std::chrono::steady_clock::duration time_limit);

// Runs `browser` on `url` and waits for the opener to end: a failure to start it or an
// unsuccessful exit is `OpenBrowser`.
boost::asio::awaitable<Result<void, DesktopError>> open_in_browser(const BrowserCommand& browser, std::string url);

}  // namespace norvane::desktop
