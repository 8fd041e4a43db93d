#pragma once

// An in-process HTTP server that answers each request with the next scripted response and
// records what it was sent. It runs on the test's io_context.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "search/tests/run_until_done.h"

namespace norvane::search::testing {

struct ScriptedResponse {
  unsigned status = 200;
  std::string body;
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
};

class FakeHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  explicit FakeHttpServer(boost::asio::io_context& io)
      : acceptor_(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
    boost::asio::co_spawn(io, serve(), boost::asio::detached);
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void script(std::vector<ScriptedResponse> responses) { responses_.assign(responses.begin(), responses.end()); }
  // Answers every request with `handler` instead of the script.
  void respond_with(Handler handler) { handler_ = std::move(handler); }
  // Holds each answer until `count` requests are in hand (or half a second has passed), so that the
  // most requests a client keeps in flight shows in `max_in_flight`.
  void hold_until_in_flight(std::size_t count) { hold_until_ = count; }
  std::size_t max_in_flight() const { return max_in_flight_; }
  const std::vector<RecordedRequest>& requests() const { return requests_; }
  void close() { acceptor_.close(); }

 private:
  boost::asio::awaitable<void> serve() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor_.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return;
      boost::asio::co_spawn(acceptor_.get_executor(), answer(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> answer(boost::asio::ip::tcp::socket socket) {
    namespace http = boost::beast::http;
    boost::system::error_code ec;
    boost::beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 << 20);  // ingest bodies go up to 10 MiB
    co_await http::async_read(socket, buffer, parser, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return;
    const auto& request = parser.get();
    RecordedRequest recorded{std::string(request.method_string()), std::string(request.target()),
                             std::string(request[http::field::content_type]), request.body()};
    requests_.push_back(recorded);
    ++in_flight_;
    max_in_flight_ = std::max(max_in_flight_, in_flight_);
    boost::asio::steady_timer timer(socket.get_executor());
    for (int waited = 0; in_flight_ < hold_until_ && waited < 500; ++waited) {
      timer.expires_after(std::chrono::milliseconds(1));
      co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
    ScriptedResponse next{500, "no scripted response left"};
    if (handler_) {
      next = handler_(recorded);
    } else if (!responses_.empty()) {
      next = responses_.front();
      responses_.pop_front();
    }
    http::response<http::string_body> response(static_cast<http::status>(next.status), 11);
    response.body() = next.body;
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(socket, response, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    --in_flight_;
  }

  boost::asio::ip::tcp::acceptor acceptor_;
  std::deque<ScriptedResponse> responses_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::size_t in_flight_ = 0;
  std::size_t max_in_flight_ = 0;
  std::size_t hold_until_ = 0;
};

}  // namespace norvane::search::testing
