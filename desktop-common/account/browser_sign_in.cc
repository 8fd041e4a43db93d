// Browser sign-in: the authorization-code flow with PKCE, redirected to a one-shot listener on
// the loopback interface.

#include "desktop-common/account/browser_sign_in.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <array>
#include <vector>

#include "async/channel.h"
#include "async/child_process.h"
#include "async/peer_user.h"
#include "async/notify.h"
#include "async/select.h"
#include "async/task.h"
#include "async/time.h"
#include "common-api/url_encoding.h"
#include "common-api/whatwg_url.h"
#include "common/unicode.h"
#include "desktop-common/account/norvane_client.h"

namespace norvane::desktop {

namespace {

using boost::asio::ip::tcp;

constexpr std::string_view kAccepted = "Login received. You can return to Norvane.";
constexpr std::string_view kRefused = "Login was not completed. Return to Norvane for details.";

std::string callback_answer(bool accepted) {
  std::string_view body = accepted ? kAccepted : kRefused;
  std::string answer = "HTTP/1.1 ";
  answer += accepted ? "200 OK" : "400 Bad Request";
  answer += "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\nConnection: close\r\n\r\n";
  answer += body;
  return answer;
}

// A failed socket operation. One that was cancelled is not a failure of the callback: the
// cancellation goes on up, so that a time limit or an abandoned sign-in ends the wait as such.
Error io_error(const boost::system::error_code& error) {
  if (error == boost::asio::error::operation_aborted) throw boost::system::system_error(error);
  return Error(error.message());
}

// Reads until the header block ends, in reads of at most 1,024 bytes; nothing after it is read.
boost::asio::awaitable<Result<std::string, DesktopError>> read_request(tcp::socket& connection) {
  std::string request;
  std::array<char, 1024> chunk{};
  for (;;) {
    auto [error, n] = co_await connection.async_read_some(boost::asio::buffer(chunk),
                                                          boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error == boost::asio::error::eof) n = 0;
    else if (error) co_return Unexpected(DesktopError::login_callback_io(io_error(error)));
    if (n == 0 || request.size() + n > kCallbackRequestLimit) co_return Unexpected(callback_error("invalid request size"));
    request.append(chunk.data(), n);
    if (request.find("\r\n\r\n") != std::string::npos) co_return request;
  }
}

// The opener's outcome when it fails; once it has ended well, it waits for ever, so that a race
// against the callback is decided by the callback alone.
boost::asio::awaitable<DesktopError> browser_failure(async::Child& child, std::string program) {
  auto status = co_await child.wait_async();
  if (!status) co_return DesktopError::open_browser(Error("could not wait for " + program, status.error()));
  if (!status->success()) co_return DesktopError::open_browser(Error(program + " ended with " + status->to_string()));
  async::Notify never;
  co_await never.notified();
  co_return DesktopError::open_browser(Error(program + " ended"));
}

Result<async::Child, DesktopError> start_browser(const BrowserCommand& browser, std::string url) {
  async::Command command{browser.program, browser.args};
  command.args.push_back(std::move(url));
  command.stdout_mode = async::OutputMode::null;
  command.stderr_mode = async::OutputMode::inherit;
  auto child = async::Child::spawn(command);
  if (!child) return Unexpected(DesktopError::open_browser(std::move(child).error()));
  return std::move(child).value();
}

// An opener still running once the sign-in is decided (a browser started in the foreground) is
// left to end on its own and reaped then.
void leave_to_end(const boost::asio::any_io_executor& executor, async::Child child) {
  async::spawn(executor, [](async::Child running) -> boost::asio::awaitable<void> {
    (void)co_await running.wait_async();
  }(std::move(child)));
}

// The URL of a request for the callback path: what tells the identity service's redirect from
// any other request that reaches the port.
Result<common_api::Url, DesktopError> callback_url(std::string_view request) {
  if (auto fault = common::utf8_error(request)) return Unexpected(callback_error(fault->message()));
  std::string_view line = request.substr(0, request.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  constexpr std::string_view kMethod = "GET ";
  constexpr std::string_view kVersion = " HTTP/1.1";
  if (line.size() < 13 || !line.starts_with(kMethod) || !line.ends_with(kVersion)) {
    return Unexpected(callback_error("request was not an HTTP GET"));
  }
  std::string_view target = line.substr(kMethod.size(), line.size() - kMethod.size() - kVersion.size());
  auto url = common_api::parse_url("http://127.0.0.1" + std::string(target));
  if (!url) return Unexpected(callback_error(url.error().message()));
  if (url->path() != kCallbackPath) return Unexpected(callback_error("unexpected path"));
  return std::move(url).value();
}

// The code the identity service's redirect carries for a sign-in that expects `expected_state`.
Result<std::string, DesktopError> callback_code(const common_api::Url& callback, std::string_view expected_state) {
  auto pairs = common_api::url::parse_form_urlencoded(callback.query.value_or(""));
  auto first = [&](std::string_view name) -> const std::string* {
    for (const auto& [key, value] : pairs) {
      if (key == name) return &value;
    }
    return nullptr;
  };
  if (const auto* error = first("error")) {
    const auto* description = first("error_description");
    return Unexpected(callback_error("WorkOS rejected login: " + (description ? *description : *error)));
  }
  const auto* state = first("state");
  if (!state || *state != expected_state) return Unexpected(callback_error("state did not match"));
  const auto* code = first("code");
  if (!code || code->empty()) return Unexpected(callback_error("authentication code is missing"));
  return *code;
}

// Reads one connection's request and answers it. A request for the callback path decides the
// sign-in: its outcome goes to `outcomes`. Anything else (a favicon request, a connection closed
// early, bytes that are not HTTP) is answered or dropped, and the wait goes on.
boost::asio::awaitable<void> serve_callback(tcp::socket connection, std::string expected_state,
                                            async::Sender<Result<std::string, DesktopError>> outcomes) {
  auto request = co_await read_request(connection);
  // A request that failed, was cut short or is too large gets no answer.
  if (!request) co_return;
  auto callback = callback_url(*request);
  Result<std::string, DesktopError> code = callback ? callback_code(*callback, expected_state)
                                                    : Result<std::string, DesktopError>(Unexpected(callback.error()));
  std::string answer = callback_answer(code.ok());
  auto [write_error, written] = co_await boost::asio::async_write(connection, boost::asio::buffer(answer),
                                                                  boost::asio::as_tuple(boost::asio::use_awaitable));
  if (write_error) {
    code = Unexpected(DesktopError::login_callback_io(io_error(write_error)));
  } else if (written != answer.size()) {
    code = Unexpected(DesktopError::login_callback_io(Error("the answer was not written")));
  } else {
    boost::system::error_code ignored;
    connection.shutdown(tcp::socket::shutdown_send, ignored);
    connection.close(ignored);
  }
  if (callback) (void)co_await outcomes.send(std::move(code));
}

}  // namespace

DesktopError callback_error(std::string message) { return DesktopError::login_callback(std::move(message)); }

Result<std::string, DesktopError> parse_callback(std::string_view request, std::string_view expected_state) {
  auto callback = callback_url(request);
  if (!callback) return Unexpected(std::move(callback).error());
  return callback_code(*callback, expected_state);
}

boost::asio::awaitable<Result<std::string, DesktopError>> receive_callback(tcp::acceptor& listener,
                                                                           std::string expected_state) {
  auto executor = co_await boost::asio::this_coro::executor;
  auto [outcomes, decided] = async::channel<Result<std::string, DesktopError>>(1);
  // Connections being read end with the wait, however it ends.
  struct Readers {
    std::vector<async::Task<void>> tasks;
    ~Readers() {
      for (auto& task : tasks) task.abort();
    }
  } readers;
  for (;;) {
    auto next = co_await async::first_of(
        listener.async_accept(executor, boost::asio::as_tuple(boost::asio::use_awaitable)), decided.recv());
    if (auto& outcome = next.get<1>(); outcome && *outcome) {
      // Only the callback is served: later connections are refused rather than left waiting.
      boost::system::error_code ignored;
      listener.close(ignored);
      co_return std::move(**outcome);
    }
    if (!next.get<0>()) continue;
    auto& [accept_error, connection] = *next.get<0>();
    if (accept_error) co_return Unexpected(DesktopError::login_callback_io(io_error(accept_error)));
    // The port is on the loopback interface, which every user of this computer can reach, and
    // anyone who can read the sign-in page's address knows it; only this user's browser is read.
    if (!async::is_own_user_peer(connection)) {
      boost::system::error_code ignored;
      connection.close(ignored);
      continue;
    }
    std::erase_if(readers.tasks, [](const async::Task<void>& task) { return task.is_finished(); });
    // Each connection is read apart: one that sends nothing (a browser's speculative connection)
    // holds up no other.
    readers.tasks.push_back(async::spawn(executor, serve_callback(std::move(connection), expected_state, outcomes)));
  }
}

boost::asio::awaitable<Result<std::string, DesktopError>> wait_for_callback(tcp::acceptor listener,
                                                                            std::string expected_state,
                                                                            std::chrono::steady_clock::duration time_limit) {
  auto code = co_await async::timeout(time_limit, receive_callback(listener, std::move(expected_state)));
  boost::system::error_code ignored;
  listener.close(ignored);
  if (!code) co_return Unexpected(DesktopError::login_timeout());
  co_return std::move(code).value();
}

boost::asio::awaitable<Result<void, DesktopError>> open_in_browser(const BrowserCommand& browser, std::string url) {
  auto child = start_browser(browser, std::move(url));
  if (!child) co_return Unexpected(std::move(child).error());
  auto status = co_await child->wait_async();
  if (!status) co_return Unexpected(DesktopError::open_browser(Error("could not wait for " + browser.program, status.error())));
  if (!status->success()) {
    co_return Unexpected(DesktopError::open_browser(Error(browser.program + " ended with " + status->to_string())));
  }
  co_return Result<void, DesktopError>();
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::login() const {
  auto config = co_await auth_config();
  if (!config) co_return Unexpected(std::move(config).error());

  auto executor = co_await boost::asio::this_coro::executor;
  tcp::acceptor listener(executor);
  boost::system::error_code error;
  tcp::endpoint loopback(boost::asio::ip::address_v4::loopback(), 0);
  listener.open(loopback.protocol(), error);
  if (!error) listener.bind(loopback, error);
  if (!error) listener.listen(boost::asio::socket_base::max_listen_connections, error);
  if (error) co_return Unexpected(DesktopError::login_callback_io(io_error(error)));
  auto bound = listener.local_endpoint(error);
  if (error) co_return Unexpected(DesktopError::login_callback_io(io_error(error)));
  std::string redirect_uri = "http://127.0.0.1:" + std::to_string(bound.port()) + std::string(kCallbackPath);

  IdentityClient identity(http(), identity_origin(), config->workos_client_id);
  auto authorization = identity.authorization_request(redirect_uri, "authkit");
  if (!authorization) co_return Unexpected(DesktopError::workos(std::move(authorization).error()));

  // Arguments of co_await calls are named: g++ 12 frees temporaries of such expressions wrongly.
  std::optional<std::string> page = authorization->url;
  std::optional<std::string> no_page;
  co_await set_pending_login_url(page);
  auto browser = start_browser(shared_->browser, authorization->url);
  if (!browser) {
    co_await set_pending_login_url(no_page);
    co_return Unexpected(std::move(browser).error());
  }
  // The opener may run until the browser closes (xdg-open without a desktop runs $BROWSER in the
  // foreground), so the callback is awaited beside it; only an opener that fails ends the wait.
  // The callback wait is cancelled only then, when the sign-in is given up anyway.
  std::string state = authorization->state;
  auto callback = wait_for_callback(std::move(listener), std::move(state), shared_->sign_in_time_limit);
  auto opener = browser_failure(*browser, shared_->browser.program);
  auto waited = co_await async::first_of(std::move(callback), std::move(opener));
  co_await set_pending_login_url(no_page);
  if (!waited.get<0>()) co_return Unexpected(std::move(*waited.get<1>()));
  if (auto exited = browser->has_exited(); exited && !*exited) leave_to_end(executor, std::move(*browser));
  auto code = std::move(*waited.get<0>());
  if (!code) co_return Unexpected(std::move(code).error());

  std::string verifier = std::move(authorization->code_verifier);
  auto grant = co_await identity.exchange_code(std::move(*code), std::move(verifier));
  if (!grant) co_return Unexpected(DesktopError::workos(std::move(grant.error().error)));

  auto refresh = co_await refresh_lock().lock();
  auto stored = co_await store_refresh_token(grant->refresh_token);
  if (!stored) co_return Unexpected(std::move(stored).error());
  // The stored token supersedes one that only memory held.
  refresh->reset();
  RefreshedSession session{std::move(grant->access_token), std::move(grant->user.id), std::move(grant->user.email)};
  auto installed = co_await install_session(std::move(session));
  if (!installed) co_return Unexpected(std::move(installed).error());
  co_return Result<void, DesktopError>();
}

boost::asio::awaitable<void> NorvaneClient::set_pending_login_url(const std::optional<std::string>& url) const {
  auto slot = co_await pending_login_url().lock();
  *slot = url;
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::reopen_login() const {
  std::optional<std::string> url;
  {
    auto slot = co_await pending_login_url().lock();
    url = *slot;
  }
  if (!url) co_return Result<void, DesktopError>();
  co_return co_await open_in_browser(shared_->browser, std::move(*url));
}

}  // namespace norvane::desktop
