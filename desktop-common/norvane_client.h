#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/mutex.h"
#include "common-api/online_records.h"
#include "common/result.h"
#include "desktop-common/api_origin.h"
#include "desktop-common/application_store.h"
#include "desktop-common/cached_session.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/http_client.h"

namespace norvane::desktop {

// The worker's one handle on the online service and the account session. Copies are cheap and
// share everything but the origin text: the store, the HTTP client, the session cache, the
// refresh lock, the pending sign-in URL and, for an ephemeral client, the in-memory token.
// Where two locks are held, the refresh lock comes first, then the session cache.
class NorvaneClient {
 public:
  // A client whose refresh token lives in the Secret Service.
  static Result<NorvaneClient, DesktopError> create(std::string_view api_url);
  // A client whose refresh token lives only in memory; it never touches the Secret Service.
  static Result<NorvaneClient, DesktopError> create_ephemeral(std::string_view api_url);

  const ApiOrigin& api_origin() const { return origin_; }
  ApplicationStore& store() const { return shared_->store; }
  const HttpClient& http() const { return shared_->http; }
  // The origin followed by `path`, which starts with "/".
  std::string url(std::string_view path) const { return origin_.text() + std::string(path); }

  async::Mutex<std::optional<CachedSession>>& session_cache() const { return shared_->session_cache; }
  async::PlainMutex& refresh_lock() const { return shared_->refresh_lock; }
  async::Mutex<std::optional<std::string>>& pending_login_url() const { return shared_->pending_login_url; }
  bool is_ephemeral() const { return shared_->memory_token.has_value(); }

  // The online service's sign-in configuration, fetched without a bearer token.
  boost::asio::awaitable<Result<common_api::AuthConfigResponse, DesktopError>> auth_config() const;

  // The body of an answer to a request that carried the session's bearer token. A 401 ends the
  // local session first (stored token, cached session, the store's account) and gives
  // `AuthenticationRejected`, unless deleting the stored token fails.
  boost::asio::awaitable<Result<std::string, DesktopError>> authenticated_body(HttpResponse response,
                                                                              std::string_view operation) const;

  // The refresh token, in memory for an ephemeral client, else in the Secret Service. Callers
  // hold the refresh lock.
  boost::asio::awaitable<Result<std::string, DesktopError>> load_refresh_token() const;
  boost::asio::awaitable<Result<void, DesktopError>> store_refresh_token(std::string token) const;
  boost::asio::awaitable<Result<void, DesktopError>> delete_refresh_token() const;

 private:
  struct Shared {
    Shared(ApplicationStore s, HttpClient h) : store(std::move(s)), http(std::move(h)) {}
    ApplicationStore store;
    HttpClient http;
    async::Mutex<std::optional<CachedSession>> session_cache;
    async::PlainMutex refresh_lock;
    async::Mutex<std::optional<std::string>> pending_login_url;
    std::optional<async::Mutex<std::optional<std::string>>> memory_token;
    // The Secret Service calls block (an unlock prompt waits on the user); they run here, one at
    // a time, never on a runtime thread.
    boost::asio::thread_pool credential_thread{1};
  };

  NorvaneClient(ApiOrigin origin, std::shared_ptr<Shared> shared) : origin_(std::move(origin)), shared_(std::move(shared)) {}

  ApiOrigin origin_;
  std::shared_ptr<Shared> shared_;
};

// The whole body of a 2xx answer, else `Response` with the status and the body as text.
Result<std::string, DesktopError> successful_body(const HttpResponse& response, std::string_view operation);

}  // namespace norvane::desktop
