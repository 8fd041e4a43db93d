/*
 * Builds the online-service client and holds its plain request and refresh-token plumbing. create
 * parses both origins and picks the identity URL. It then bundles the store, the HTTP client and
 * the locks into one shared block that every copy of the client points at. create_ephemeral adds
 * an empty in-memory token slot, which moves the three token calls away from the Secret Service.
 * successful_body turns any non-2xx answer into an error, and authenticated_body also ends the
 * local session on a 401. Token calls for the Secret Service go through off_runtime on the
 * one-thread credential pool.
 */
#include "desktop-common/account/norvane_client.h"

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "async/runtime.h"
#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "desktop-common/account/secret_service_store.h"

namespace norvane::desktop {

namespace http = boost::beast::http;

namespace {

// Log target put in front of every debug line of the API calls.
constexpr std::string_view kApiTarget = "norvane_desktop_common::api";

// Runs a blocking credential-store call on the client's credential thread.
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&>> off_runtime(boost::asio::thread_pool& pool, F work) {
  // spawn_blocking wraps the work's own Result in an outcome. Only a work that did not finish
  // becomes a CredentialStore error here; the work's own errors pass through unchanged in the
  // value.
  auto outcome = co_await async::spawn_blocking(pool, std::move(work));
  if (outcome.ok()) co_return std::move(outcome).value();
  co_return Unexpected(DesktopError::credential_store("using the credential store", Error("the call did not complete")));
}

}  // namespace

Result<NorvaneClient, DesktopError> NorvaneClient::create(std::string_view api_url, Options options) {
  auto origin = ApiOrigin::parse(api_url);
  if (!origin) return Unexpected(std::move(origin).error());
  if (!options.identity_url) {
    const char* configured = std::getenv("NORVANE_IDENTITY_URL");
    // An unset or empty variable falls back to the built-in default.
    options.identity_url = configured && *configured ? configured : std::string(kDefaultIdentityUrl);
  }
  // Parsed after the fallback, so a malformed variable makes creation fail rather than the first
  // sign-in.
  auto identity = ApiOrigin::parse(*options.identity_url);
  if (!identity) return Unexpected(std::move(identity).error());
  spdlog::debug("{}: created Norvane client api_origin={}", kApiTarget, origin->text());
  auto http_client = HttpClient::create(options.http.value_or(HttpClient::Options{}));
  if (!http_client) return Unexpected(DesktopError::request("HTTP client setup", http_client.error()));
  // Options are moved in last; Shared copies the clock, browser command and time limit out of
  // them.
  auto shared = std::make_shared<Shared>(ApplicationStore::create(), std::move(http_client).value(),
                                         std::move(identity).value(), std::move(options));
  return NorvaneClient(std::move(origin).value(), std::move(shared));
}

Result<NorvaneClient, DesktopError> NorvaneClient::create_ephemeral(std::string_view api_url, Options options) {
  auto client = create(api_url, std::move(options));
  // The slot is engaged but holds no token, so the client starts signed out. load_refresh_token
  // reports NotLoggedIn until a sign-in stores a token.
  if (client) client->shared_->memory_token.emplace();
  return client;
}

Result<std::string, DesktopError> successful_body(const HttpResponse& response, std::string_view operation) {
  // Only 200 to 299 count as success; a 304 or a 404 both become a Response error that carries the
  // status and the body.
  if (response.status < 200 || response.status > 299) {
    spdlog::debug("{}: request failed operation={} status={} bytes={}", kApiTarget, operation, response.status,
                  response.body.size());
    return Unexpected(DesktopError::response(operation, response.status, response.body));
  }
  spdlog::debug("{}: request completed operation={} status={} bytes={}", kApiTarget, operation, response.status,
                response.body.size());
  return response.body;
}

boost::asio::awaitable<Result<common_api::AuthConfigResponse, DesktopError>> NorvaneClient::auth_config() const {
  constexpr std::string_view kOperation = "authentication configuration";
  spdlog::debug("{}: loading authentication configuration", kApiTarget);
  // No Authorization header, because the configuration is needed before any token exists,
  // including inside a renewal.
  HttpRequest request{http::verb::get, url("/auth/config"), {}, {}, {}};
  auto response = co_await http().send(request);
  if (!response) co_return Unexpected(DesktopError::request(kOperation, response.error().error, response.error().kind));
  auto body = successful_body(*response, kOperation);
  if (!body) co_return Unexpected(std::move(body).error());
  auto config = common::codec::read_text<common_api::AuthConfigResponse>(*body);
  if (!config) co_return Unexpected(DesktopError::json("decoding the authentication configuration", config.error()));
  co_return std::move(config).value();
}

boost::asio::awaitable<Result<std::string, DesktopError>> NorvaneClient::authenticated_body(
    HttpResponse response, std::string_view operation) const {
  // Only a 401 ends the session. A 403 or 500 goes through successful_body and leaves the stored
  // token and the cache in place.
  if (response.status != 401) co_return successful_body(response, operation);
  spdlog::debug("{}: authentication rejected; clearing local session operation={}", kApiTarget, operation);
  auto cleared = co_await forget_session();
  // If deleting the stored token fails, that error is returned instead and the cache stays filled,
  // because forget_session stops before touching it.
  if (!cleared) co_return Unexpected(std::move(cleared).error());
  co_return Unexpected(DesktopError::authentication_rejected());
}

boost::asio::awaitable<Result<std::string, DesktopError>> NorvaneClient::load_refresh_token() const {
  if (shared_->memory_token) {
    // The slot lock is held only while the token is copied out.
    auto slot = co_await shared_->memory_token->lock();
    if (!*slot) co_return Unexpected(DesktopError::not_logged_in());
    co_return **slot;
  }
  // Named, not a temporary of the co_await expression: g++ 12 frees such temporaries wrongly.
  auto load = [account = origin_.text()] { return load_stored_refresh_token(account); };
  // The account key is the API origin text, so each origin has its own stored token. The lambda
  // owns a copy of it because it runs on the credential thread.
  co_return co_await off_runtime(shared_->credential_thread, std::move(load));
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::store_refresh_token(std::string token) const {
  if (shared_->memory_token) {
    auto slot = co_await shared_->memory_token->lock();
    *slot = std::move(token);
    co_return Result<void, DesktopError>();
  }
  auto store = [account = origin_.text(), token = std::move(token)] { return store_stored_refresh_token(account, token); };
  co_return co_await off_runtime(shared_->credential_thread, std::move(store));
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::delete_refresh_token() const {
  if (shared_->memory_token) {
    auto slot = co_await shared_->memory_token->lock();
    // The slot is emptied rather than destroyed, so is_ephemeral stays true.
    slot->reset();
    co_return Result<void, DesktopError>();
  }
  auto erase = [account = origin_.text()] { return delete_stored_refresh_token(account); };
  co_return co_await off_runtime(shared_->credential_thread, std::move(erase));
}

}  // namespace norvane::desktop
