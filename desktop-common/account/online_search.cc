// Searching and reading the backed-up chats on the online service.

#include <spdlog/spdlog.h>

#include <chrono>

#include "desktop-common/account/norvane_client.h"

namespace norvane::desktop {

namespace {

// Same log target as the client's other request code, so search timings appear next to those
// lines.
constexpr std::string_view kApiTarget = "norvane_desktop_common::api";

// Milliseconds from start to now on the monotonic clock; a start 1.5 s ago gives 1500.
std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

boost::asio::awaitable<Result<std::string, DesktopError>> NorvaneClient::post_with_token(std::string_view path,
                                                                                        const std::string& token,
                                                                                        std::string body,
                                                                                        std::string_view operation) const {
  namespace http = boost::beast::http;
  // The bearer token is sent as a header, and the body is sent as given, already encoded as JSON.
  HttpRequest request{http::verb::post, url(path), {{"Authorization", "Bearer " + token}}, "application/json",
                      std::move(body)};
  auto response = co_await this->http().send(request);
  if (!response) co_return Unexpected(DesktopError::request(operation, response.error().error, response.error().kind));
  // A 401 here signs the client out locally through authenticated_body; the transport-error path
  // above never does.
  co_return co_await authenticated_body(std::move(response).value(), operation);
}

boost::asio::awaitable<Result<common_api::SearchMessagesResponse, DesktopError>> NorvaneClient::search_chats(
    common_api::SearchChatsRequest request) const {
  constexpr std::string_view kOperation = "project search";
  // Two clocks are kept: started covers the token and the request, sent covers only the HTTP round
  // trip. So total_ms minus elapsed_ms is the time spent getting a token.
  auto started = std::chrono::steady_clock::now();
  spdlog::debug("{}: search_chats: project search authentication started", kApiTarget);
  auto token = co_await access_token();
  spdlog::debug("{}: search_chats: project search authentication finished elapsed_ms={} success={}", kApiTarget,
                ms_since(started), token.ok());
  if (!token) co_return Unexpected(std::move(token).error());
  auto sent = std::chrono::steady_clock::now();
  spdlog::debug("{}: search_chats: project search HTTP request started", kApiTarget);
  // The request is encoded with to_text, whereas history_request writes it through the JSON
  // writer.
  auto body = co_await post_with_token("/messages/search", *token, common::codec::to_text(request), kOperation);
  if (!body) co_return Unexpected(std::move(body).error());
  spdlog::debug("{}: search_chats: project search HTTP response received elapsed_ms={} total_ms={}", kApiTarget,
                ms_since(sent), ms_since(started));
  auto answer = common::codec::read_text<common_api::SearchMessagesResponse>(*body);
  if (!answer) co_return Unexpected(DesktopError::json("decoding the project search response", answer.error()));
  co_return std::move(answer).value();
}

boost::asio::awaitable<Result<common_api::HistorySearchResponse, DesktopError>> NorvaneClient::history_search(
    common_api::HistorySearchRequest request) const {
  // Both history calls share history_request, which gets the token, posts and decodes the reply.
  // Their request errors are reported under the operation "reading history".
  co_return co_await history_request<common_api::HistorySearchResponse>("/history/search", std::move(request));
}

boost::asio::awaitable<Result<common_api::HistoryReadResponse, DesktopError>> NorvaneClient::history_read(
    common_api::HistoryReadRequest request) const {
  co_return co_await history_request<common_api::HistoryReadResponse>("/history/read", std::move(request));
}

}  // namespace norvane::desktop
