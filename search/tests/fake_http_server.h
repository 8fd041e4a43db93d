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


namespace norvane::search::testing {

struct ScriptedResponse {
  unsigned status = 200;
  std::string body;
  // Never answered: the server waits until the client closes the connection.
  bool hold_open = false;
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::string content_type;
  std::string body;
  std::chrono::steady_clock::time_point received;
  std::chrono::steady_clock::time_point answered;  // when the answer was written
};

class FakeHttpServer {
 public:
  using Handler = std::function<ScriptedResponse(const RecordedRequest&)>;

  explicit FakeHttpServer(boost::asio::io_context& io)
      : acceptor_(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}), gate_(io) {
    boost::asio::co_spawn(io, serve(), boost::asio::detached);
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void script(std::vector<ScriptedResponse> responses) { responses_.assign(responses.begin(), responses.end()); }
  // Answers every request with `handler` instead of the script.
  void respond_with(Handler handler) { handler_ = std::move(handler); }
  // Holds the first answers until `count` requests are in hand at once (at most five seconds), so
  // that the most requests a client keeps in flight shows in `max_in_flight`; then answers freely.
  void hold_until_in_flight(std::size_t count) {
    hold_until_ = count;
    gate_.expires_after(std::chrono::seconds(5));
  }
  std::size_t max_in_flight() const { return max_in_flight_; }
  // Connections of held-open requests that the client closed.
  std::size_t abandoned() const { return abandoned_; }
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
    parser.header_limit(1 << 20);  // a search target names up to 500 chats
    co_await http::async_read(socket, buffer, parser, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return;
    const auto& request = parser.get();
    const std::size_t index = requests_.size();
    requests_.push_back(RecordedRequest{std::string(request.method_string()), std::string(request.target()),
                                        std::string(request[http::field::content_type]), request.body(),
                                        std::chrono::steady_clock::now(), {}});
    ++in_flight_;
    max_in_flight_ = std::max(max_in_flight_, in_flight_);
    if (hold_until_ != 0 && in_flight_ >= hold_until_) {
      hold_until_ = 0;
      gate_.cancel();
    }
    if (hold_until_ != 0) {
      co_await gate_.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      hold_until_ = 0;
    }
    ScriptedResponse next{500, "no scripted response left"};
    if (handler_) {
      next = handler_(requests_[index]);
    } else if (!responses_.empty()) {
      next = responses_.front();
      responses_.pop_front();
    }
    if (next.hold_open) {
      char byte;
      co_await socket.async_read_some(boost::asio::buffer(&byte, 1),
                                      boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      ++abandoned_;
      --in_flight_;
      co_return;
    }
    http::response<http::string_body> response(static_cast<http::status>(next.status), 11);
    response.body() = next.body;
    response.keep_alive(false);
    response.prepare_payload();
    co_await http::async_write(socket, response, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    requests_[index].answered = std::chrono::steady_clock::now();
    --in_flight_;
  }

  boost::asio::ip::tcp::acceptor acceptor_;
  std::deque<ScriptedResponse> responses_;
  Handler handler_;
  std::vector<RecordedRequest> requests_;
  std::size_t in_flight_ = 0;
  std::size_t max_in_flight_ = 0;
  std::size_t hold_until_ = 0;
  boost::asio::steady_timer gate_;
  std::size_t abandoned_ = 0;
};

}  // namespace norvane::search::testing
