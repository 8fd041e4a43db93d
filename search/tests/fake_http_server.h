#pragma once

// An in-process HTTP server that answers each request with the next scripted response and
// records what it was sent. It runs on the test's io_context.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>


namespace norvane::search::testing {

struct ScriptedResponse {
  unsigned status = 200;
  std::string body;
  // Never answered: the server waits until the client closes the connection.
  bool hold_open = false;
  // How the connection ends (with keep-alive; without it every answer closes its connection).
  enum class Ending {
    kept,                 // answered whole, the connection stays open
    closed_after,         // answered whole, then closed without saying so
    closed_unanswered,    // the request read, then closed without a byte of answer
    closed_mid_answer,    // only the first half of the answer's bytes sent, then closed
  };
  Ending ending = Ending::kept;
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
  // Serves any number of requests per connection, as HTTP/1.1 servers do, until a scripted ending
  // closes it.
  void keep_connections_alive() { keep_alive_ = true; }
  // The connections accepted so far.
  std::size_t connections() const { return connections_.load(); }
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
      ++connections_;
      boost::asio::co_spawn(acceptor_.get_executor(), serve_connection(std::move(socket)), boost::asio::detached);
    }
  }

  boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket) {
    boost::beast::flat_buffer buffer;
    while (co_await answer(socket, buffer) && keep_alive_) {
    }
  }

  // Answers one request; whether the connection may serve another.
  boost::asio::awaitable<bool> answer(boost::asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer) {
    namespace http = boost::beast::http;
    boost::system::error_code ec;
    http::request_parser<http::string_body> parser;
    parser.body_limit(64 << 20);  // ingest bodies go up to 10 MiB
    parser.header_limit(1 << 20);  // a search target names up to 500 chats
    co_await http::async_read(socket, buffer, parser, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    if (ec) co_return false;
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
      co_return false;
    }
    using Ending = ScriptedResponse::Ending;
    if (next.ending == Ending::closed_unanswered) {
      --in_flight_;
      co_return false;
    }
    http::response<http::string_body> response(static_cast<http::status>(next.status), 11);
    response.body() = next.body;
    response.keep_alive(keep_alive_);
    response.prepare_payload();
    std::ostringstream bytes;
    bytes << response;
    std::string answer = bytes.str();
    if (next.ending == Ending::closed_mid_answer) answer.resize(answer.size() / 2);
    co_await boost::asio::async_write(socket, boost::asio::buffer(answer),
                                      boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    requests_[index].answered = std::chrono::steady_clock::now();
    --in_flight_;
    co_return !ec && next.ending == Ending::kept;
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
  bool keep_alive_ = false;
  std::atomic<std::size_t> connections_ = 0;  // read by tests beside a server thread
};

}  // namespace norvane::search::testing
