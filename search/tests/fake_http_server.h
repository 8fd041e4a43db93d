#pragma once

// An in-process HTTP server that answers each request with the next scripted response and
// records what it was sent. It runs on the test's io_context.

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <deque>
#include <optional>
#include <string>
#include <vector>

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
  explicit FakeHttpServer(boost::asio::io_context& io)
      : acceptor_(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}) {
    boost::asio::co_spawn(io, serve(), boost::asio::detached);
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  void script(std::vector<ScriptedResponse> responses) { responses_.assign(responses.begin(), responses.end()); }
  const std::vector<RecordedRequest>& requests() const { return requests_; }
  void close() { acceptor_.close(); }

 private:
  boost::asio::awaitable<void> serve() {
    namespace http = boost::beast::http;
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor_.async_accept(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) co_return;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      co_await http::async_read(socket, buffer, request, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      if (ec) continue;
      requests_.push_back(RecordedRequest{std::string(request.method_string()), std::string(request.target()),
                                          std::string(request[http::field::content_type]), request.body()});
      ScriptedResponse next{500, "no scripted response left"};
      if (!responses_.empty()) {
        next = responses_.front();
        responses_.pop_front();
      }
      http::response<http::string_body> response(static_cast<http::status>(next.status), 11);
      response.body() = next.body;
      response.keep_alive(false);
      response.prepare_payload();
      co_await http::async_write(socket, response, boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    }
  }

  boost::asio::ip::tcp::acceptor acceptor_;
  std::deque<ScriptedResponse> responses_;
  std::vector<RecordedRequest> requests_;
};

// Runs one coroutine to completion on `io` and returns its result.
template <typename T>
T run_until_done(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  std::optional<T> result;
  auto store = [](boost::asio::awaitable<T> inner, std::optional<T>& out) -> boost::asio::awaitable<void> {
    out.emplace(co_await std::move(inner));
  };
  boost::asio::co_spawn(io, store(std::move(task), result), [&](std::exception_ptr error) {
    if (error) std::rethrow_exception(error);
    io.stop();
  });
  io.restart();
  io.run();
  return std::move(*result);
}

}  // namespace norvane::search::testing
