// The account session of the online client: the cached access token, its renewal from the
// stored refresh token, and sign-out.

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "async/task.h"
#include "desktop-common/account/norvane_client.h"

namespace norvane::desktop {

namespace {

// Log target for renewal and sign-out lines, separate from the API request target.
constexpr std::string_view kAuthTarget = "norvane_desktop_common::auth";

}  // namespace

// A renewal's session, and the error of keeping its rotated refresh token when that failed.
struct NorvaneClient::Renewed {
  RefreshedSession session;
  // Set when the rotated refresh token could not be stored; the session itself is still usable.
  std::optional<DesktopError> unsaved;
};

boost::asio::awaitable<std::optional<RefreshedSession>> NorvaneClient::cached_session(Margin margin) const {
  auto cache = co_await session_cache().lock();
  // A missing cache and a session that lapses within margin both give nothing. Validity is judged
  // on the clock's boot time.
  if (!*cache || !(*cache)->valid_beyond(margin, shared_->clock.boot_now())) co_return std::nullopt;
  co_return (*cache)->session;
}

boost::asio::awaitable<Result<RefreshedSession, DesktopError>> NorvaneClient::session_with_margin(Margin margin) const {
  // Fast path without the refresh lock, so a caller with a fresh session never waits behind a
  // renewal.
  if (auto session = co_await cached_session(margin)) co_return std::move(*session);
  auto refresh = co_await refresh_lock().lock();
  // Another caller may have renewed while this one waited.
  if (auto session = co_await cached_session(margin)) co_return std::move(*session);
  // The oneshot carries the result back. The spawned task owns the refresh guard, so the lock
  // stays held until renewal and install finish, even if this caller goes away.
  auto [sender, receiver] = async::oneshot<Result<RefreshedSession, DesktopError>>();
  auto executor = co_await boost::asio::this_coro::executor;
  async::spawn(executor, renew_and_install(*this, std::move(refresh), std::move(sender)));
  auto renewed = co_await receiver.recv();
  // A failed recv means the task ended without sending; this is reported as a renewal error.
  if (!renewed) co_return Unexpected(DesktopError::workos(Error("the session renewal did not complete")));
  co_return std::move(*renewed);
}

boost::asio::awaitable<void> NorvaneClient::renew_and_install(NorvaneClient client, RefreshLock::Guard refresh,
                                                              async::OneshotSender<Result<RefreshedSession, DesktopError>> out) {
  // client is a copy, so the shared state stays alive while the task runs, whatever happens to the
  // caller's handle.
  auto renewed = co_await client.renew(refresh);
  if (!renewed) {
    (void)out.send(Unexpected(std::move(renewed).error()));
    co_return;
  }
  // The session is installed while the refresh lock is still held, which keeps the lock order:
  // refresh first, then the cache inside install_session.
  auto installed = co_await client.install_session(std::move(renewed->session));
  // A rotated token the credential store could not keep is still in use for this process; the
  // caller learns that it will not survive a restart.
  if (installed && renewed->unsaved) installed = Unexpected(std::move(*renewed->unsaved));
  (void)out.send(std::move(installed));
}

boost::asio::awaitable<Result<RefreshedSession, DesktopError>> NorvaneClient::install_session(RefreshedSession session) const {
  auto cache = co_await session_cache().lock();
  // Built under the cache lock from the shared clock; if building fails, the old cached session
  // stays.
  auto cached = CachedSession::create(session, shared_->clock);
  if (!cached) co_return Unexpected(std::move(cached).error());
  *cache = std::move(cached).value();
  // The store learns the account's email after the cache is set, still under the cache lock.
  store().account_changed(session.email);
  co_return session;
}

boost::asio::awaitable<Result<RefreshedSession, DesktopError>> NorvaneClient::refresh_session() const {
  auto refresh = co_await refresh_lock().lock();
  auto renewed = co_await renew(refresh);
  if (!renewed) co_return Unexpected(std::move(renewed).error());
  // An unstored rotated token makes this call an error even though the renewal worked. The new
  // token stays in the refresh slot for later renewals, and the cache is not updated.
  if (renewed->unsaved) co_return Unexpected(std::move(*renewed->unsaved));
  co_return std::move(renewed->session);
}

boost::asio::awaitable<Result<NorvaneClient::Renewed, DesktopError>> NorvaneClient::renew(RefreshLock::Guard& refresh) const {
  std::string token;
  // A token held in the refresh slot takes precedence over the store, because after a failed store
  // the stored token has already been spent by the earlier grant.
  if (*refresh) {
    token = **refresh;
  } else {
    auto loaded = co_await load_refresh_token();
    if (!loaded) co_return Unexpected(std::move(loaded).error());
    token = std::move(loaded).value();
  }
  auto config = co_await auth_config();
  if (!config) co_return Unexpected(std::move(config).error());
  // The client id comes from the service's sign-in configuration, fetched again on each renewal.
  IdentityClient identity(http(), identity_origin(), config->workos_client_id);
  auto grant = co_await identity.refresh(std::move(token));
  if (!grant) {
    // Only a 401 from the identity service discards the token; other statuses and network errors
    // leave it for the next attempt.
    if (grant.error().status == 401) {
      spdlog::debug("{}: WorkOS rejected refresh token; clearing local session", kAuthTarget);
      auto deleted = co_await delete_refresh_token();
      if (!deleted) co_return Unexpected(std::move(deleted).error());
      // The in-memory token is emptied too, so the next renewal finds no token and reports
      // NotLoggedIn.
      refresh->reset();
      co_return Unexpected(DesktopError::authentication_rejected());
    }
    co_return Unexpected(DesktopError::workos(std::move(grant.error().error)));
  }
  Renewed renewed{{std::move(grant->access_token), std::move(grant->user.id), std::move(grant->user.email)}, {}};
  // On success the slot is cleared, so later renewals read the newly stored token.
  auto stored = co_await store_refresh_token(grant->refresh_token);
  if (stored) {
    refresh->reset();
  } else {
    // The grant spent the old token: keep the new one in memory rather than lose the sign-in.
    *refresh = std::move(grant->refresh_token);
    renewed.unsaved = std::move(stored).error();
  }
  spdlog::debug("{}: rotated authenticated session", kAuthTarget);
  co_return renewed;
}

boost::asio::awaitable<Result<std::string, DesktopError>> NorvaneClient::access_token() const {
  auto session = co_await session_with_margin(Margin::zero());
  if (!session) co_return Unexpected(std::move(session).error());
  co_return std::move(session->access_token);
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::refresh_known_session(Margin margin) const {
  auto session = co_await session_with_margin(margin);
  // Being signed out counts as success here, but AuthenticationRejected is still returned as an
  // error, unlike in auth_status.
  if (!session && session.error().kind() != DesktopError::Kind::not_logged_in) {
    co_return Unexpected(std::move(session).error());
  }
  co_return Result<void, DesktopError>();
}

boost::asio::awaitable<Result<std::optional<BackupAccount>, DesktopError>> NorvaneClient::known_account() const {
  std::string user_id;
  {
    auto cache = co_await session_cache().lock();
    // No cached session gives an empty optional, not an error; an expired session still yields its
    // account.
    if (!*cache) co_return std::optional<BackupAccount>();
    // Only the user id is copied, so the cache lock is released before validation.
    user_id = (*cache)->session.user_id;
  }
  BackupAccount account{api_origin().text(), std::move(user_id)};
  auto valid = account.validate();
  if (!valid) co_return Unexpected(std::move(valid).error());
  co_return std::optional<BackupAccount>(std::move(account));
}

boost::asio::awaitable<Result<BackupAccount, DesktopError>> NorvaneClient::backup_account() const {
  auto session = co_await session_with_margin(Margin::zero());
  if (!session) co_return Unexpected(std::move(session).error());
  // The session is renewed first if needed, so the account belongs to a currently valid session.
  BackupAccount account{api_origin().text(), std::move(session->user_id)};
  auto valid = account.validate();
  if (!valid) co_return Unexpected(std::move(valid).error());
  co_return account;
}

namespace {

bool is_signed_out(const DesktopError& error) {
  // Both mean signed out: either there is no stored token, or the service refused it and the local
  // session was already cleared.
  return error.kind() == DesktopError::Kind::not_logged_in || error.kind() == DesktopError::Kind::authentication_rejected;
}

}  // namespace

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::auth_status() const {
  auto session = co_await session_with_margin(Margin::zero());
  if (session) {
    spdlog::debug("{}: authenticated session is available", kAuthTarget);
  } else if (is_signed_out(session.error())) {
    spdlog::debug("{}: no authenticated session is available", kAuthTarget);
  } else {
    co_return Unexpected(std::move(session).error());
  }
  co_return Result<void, DesktopError>();
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::clear_session() const {
  spdlog::debug("{}: clearing authenticated session from credential store", kAuthTarget);
  co_return co_await forget_session();
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::forget_session() const {
  // Takes the refresh lock and then the cache lock, in the required order. A failed delete returns
  // before the cache or the store changes.
  auto refresh = co_await refresh_lock().lock();
  auto deleted = co_await delete_refresh_token();
  if (!deleted) co_return Unexpected(std::move(deleted).error());
  refresh->reset();
  auto cache = co_await session_cache().lock();
  cache->reset();
  // nullopt tells the store that no account is signed in.
  store().account_changed(std::nullopt);
  co_return Result<void, DesktopError>();
}

boost::asio::awaitable<Result<void, DesktopError>> NorvaneClient::logout() const {
  constexpr std::string_view kOperation = "sign out";
  std::optional<std::string> token;
  // May renew the session just to get a bearer token for the logout call.
  auto session = co_await session_with_margin(Margin::zero());
  if (session) {
    token = std::move(session->access_token);
  } else if (!is_signed_out(session.error())) {
    co_return Unexpected(std::move(session).error());
  }
  // The local session is cleared before the service is told, so a failed logout request still
  // leaves this computer signed out.
  auto cleared = co_await clear_session();
  if (!cleared) co_return Unexpected(std::move(cleared).error());
  // Without a session there is nothing to tell the service.
  if (!token) co_return Result<void, DesktopError>();
  namespace http = boost::beast::http;
  // The request has no body; the service gets only the bearer token.
  HttpRequest request{http::verb::post, url("/auth/logout"), {{"Authorization", "Bearer " + *token}}, {}, {}};
  auto response = co_await this->http().send(request);
  if (!response) co_return Unexpected(DesktopError::request(kOperation, response.error().error, response.error().kind));
  auto body = successful_body(*response, kOperation);
  if (!body) co_return Unexpected(std::move(body).error());
  co_return Result<void, DesktopError>();
}

}  // namespace norvane::desktop
