#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/mutex.h"
#include "async/oneshot.h"
#include "common-api/navigation.h"
#include "common-api/online_records.h"
#include "common/codec/codec.h"
#include "common/codec/text.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "desktop-common/account/browser_sign_in.h"
#include "desktop-common/account/cached_session.h"
#include "desktop-common/account/http_client.h"
#include "desktop-common/account/identity_client.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/state/api_origin.h"
#include "desktop-common/state/backup_account.h"
#include "desktop-common/store/application_store.h"

namespace norvane::desktop {

// A chat's saved copy as the online service holds it, with the digest it was checked against.
struct DownloadedChat {
  std::string bytes;
  common_api::ContentHash hash;
};

// What a client is made with besides its API URL. (Outside the class: a nested aggregate with
// default member initializers cannot be a default argument of its own class's functions.)
struct NorvaneClientOptions {
  // The identity service's URL; by default NORVANE_IDENTITY_URL when set, else WorkOS.
  std::optional<std::string> identity_url;
  SessionClock clock;
  // How the sign-in page is opened, and how long a sign-in waits for the browser.
  BrowserCommand browser;
  std::chrono::steady_clock::duration sign_in_time_limit = kSignInTimeLimit;
  // Time bounds of the HTTP client (tests shorten them).
  std::optional<HttpClient::Options> http;
};

// The worker's one handle on the online service and the account session. Copies are cheap and
// share everything but the origin text: the store, the HTTP client, the session cache, the
// refresh lock, the pending sign-in URL and, for an ephemeral client, the in-memory token.
// Where two locks are held, the refresh lock comes first, then the session cache.
class NorvaneClient {
 public:
  using Options = NorvaneClientOptions;

  // The refresh lock guards the rotated refresh token that the credential store failed to keep:
  // the old stored one is spent, so renewals use this one for the rest of the process.
  using RefreshLock = async::Mutex<std::optional<std::string>>;

  // A client whose refresh token lives in the Secret Service.
  static Result<NorvaneClient, DesktopError> create(std::string_view api_url, Options options = {});
  // A client whose refresh token lives only in memory; it never touches the Secret Service.
  static Result<NorvaneClient, DesktopError> create_ephemeral(std::string_view api_url, Options options = {});

  const ApiOrigin& api_origin() const { return origin_; }
  ApplicationStore& store() const { return shared_->store; }
  const HttpClient& http() const { return shared_->http; }
  // The origin followed by `path`, which starts with "/".
  std::string url(std::string_view path) const { return origin_.text() + std::string(path); }

  async::Mutex<std::optional<CachedSession>>& session_cache() const { return shared_->session_cache; }
  RefreshLock& refresh_lock() const { return shared_->refresh_lock; }
  const ApiOrigin& identity_origin() const { return shared_->identity_origin; }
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

  // The session. Each operation that renews does so under the refresh lock, once for all
  // callers waiting together; the renewal runs as a task of its own, so a caller that gives up
  // never loses a rotated refresh token between the grant and the store.

  // The cached session if it stays valid for longer than `margin`; never renews.
  boost::asio::awaitable<std::optional<RefreshedSession>> cached_session(Margin margin) const;
  // A session valid for longer than `margin`, renewed first when needed.
  boost::asio::awaitable<Result<RefreshedSession, DesktopError>> session_with_margin(Margin margin) const;
  // A new session from the stored refresh token; the session cache is left alone.
  boost::asio::awaitable<Result<RefreshedSession, DesktopError>> refresh_session() const;
  // The bearer token of a session valid now.
  boost::asio::awaitable<Result<std::string, DesktopError>> access_token() const;
  // Renews a session that is not valid beyond `margin`; being signed out is not an error.
  boost::asio::awaitable<Result<void, DesktopError>> refresh_known_session(Margin margin) const;
  // The account of the cached session, expired or not, without renewing; nothing when none.
  boost::asio::awaitable<Result<std::optional<BackupAccount>, DesktopError>> known_account() const;
  // The account of a session valid now.
  boost::asio::awaitable<Result<BackupAccount, DesktopError>> backup_account() const;
  // Restores the sign-in at start-up; being signed out is not an error.
  boost::asio::awaitable<Result<void, DesktopError>> auth_status() const;
  // Forgets the session: stored token, cached session and the store's account.
  boost::asio::awaitable<Result<void, DesktopError>> clear_session() const;
  // Signs out locally, then tells the online service when there was a session.
  boost::asio::awaitable<Result<void, DesktopError>> logout() const;

  // Signs in through the browser: opens the identity service's sign-in page, receives its
  // redirect on a loopback listener, exchanges the code, then stores the refresh token and
  // installs the session. Nothing of an earlier sign-in changes until the exchange succeeded.
  boost::asio::awaitable<Result<void, DesktopError>> login() const;
  // Opens the sign-in page of a running `login` again; nothing when none is waiting.
  boost::asio::awaitable<Result<void, DesktopError>> reopen_login() const;

  // Online search, with the session's bearer token. No time limit beyond the HTTP client's:
  // callers drop the call at their own deadline.
  boost::asio::awaitable<Result<common_api::SearchMessagesResponse, DesktopError>> search_chats(
      common_api::SearchChatsRequest request) const;
  boost::asio::awaitable<Result<common_api::HistorySearchResponse, DesktopError>> history_search(
      common_api::HistorySearchRequest request) const;
  boost::asio::awaitable<Result<common_api::HistoryReadResponse, DesktopError>> history_read(
      common_api::HistoryReadRequest request) const;

  // The fullest saved copy of a chat, whose BLAKE3 digest must equal the digest the service
  // names for it in "x-norvane-content-hash". Only a stall of 60 s ends the download, so a large
  // copy on a slow link still arrives.
  boost::asio::awaitable<Result<DownloadedChat, DesktopError>> download_fullest_chat(
      common_api::SourceKind source, const common_api::ChatId& chat_id) const;

  // The history search and read: one record posted to `path`, one record read back.
  template <typename Response, typename Request>
  boost::asio::awaitable<Result<Response, DesktopError>> history_request(std::string_view path, Request request) const {
    auto token = co_await access_token();
    if (!token) co_return Unexpected(std::move(token).error());
    auto body = co_await post_with_token(path, *token, common::json::to_string(common::codec::write(request)), "reading history");
    if (!body) co_return Unexpected(std::move(body).error());
    auto answer = common::codec::read_text<Response>(*body);
    if (!answer) co_return Unexpected(DesktopError::json("decoding history", answer.error()));
    co_return std::move(answer).value();
  }

  // One backup upload: asks the online service for an upload address for these bytes, then PUTs
  // them there without the bearer token. Gives the object key. The address is checked before
  // any byte leaves (`check_upload_url`), and the PUT is bounded by progress, not by its length.
  boost::asio::awaitable<Result<std::string, DesktopError>> upload(common_api::SourceKind source,
                                                                   common_api::ChatId chat_id, std::string bytes) const;
  // The same for bytes whose digest the caller already computed.
  boost::asio::awaitable<Result<std::string, DesktopError>> upload_hashed(common_api::SourceKind source,
                                                                          common_api::ChatId chat_id, std::string bytes,
                                                                          common_api::ContentHash hash) const;

  // Blocking file work of scans and backups (chat files, the local state file) runs here, never
  // on a runtime thread.
  boost::asio::thread_pool& file_pool() const { return shared_->file_pool; }

  // Puts a session into the cache and tells the store its account. The caller holds the refresh
  // lock (sign-in and renewal).
  boost::asio::awaitable<Result<RefreshedSession, DesktopError>> install_session(RefreshedSession session) const;

 private:
  // POSTs a JSON body with the bearer token and returns the body of a successful answer.
  boost::asio::awaitable<Result<std::string, DesktopError>> post_with_token(std::string_view path, const std::string& token,
                                                                           std::string body,
                                                                           std::string_view operation) const;

  // Sets or empties the pending sign-in URL, locking the slot only for that.
  boost::asio::awaitable<void> set_pending_login_url(const std::optional<std::string>& url) const;

  // Deletes the stored token, then empties the cache and tells the store, under both locks.
  boost::asio::awaitable<Result<void, DesktopError>> forget_session() const;

  struct Renewed;
  boost::asio::awaitable<Result<Renewed, DesktopError>> renew(RefreshLock::Guard& refresh) const;
  static boost::asio::awaitable<void> renew_and_install(NorvaneClient client, RefreshLock::Guard refresh,
                                                        async::OneshotSender<Result<RefreshedSession, DesktopError>> out);

  struct Shared {
    Shared(ApplicationStore s, HttpClient h, ApiOrigin identity, Options options)
        : store(std::move(s)),
          http(std::move(h)),
          identity_origin(std::move(identity)),
          clock(options.clock),
          browser(std::move(options.browser)),
          sign_in_time_limit(options.sign_in_time_limit) {}
    ApplicationStore store;
    HttpClient http;
    ApiOrigin identity_origin;
    SessionClock clock;
    BrowserCommand browser;
    std::chrono::steady_clock::duration sign_in_time_limit;
    async::Mutex<std::optional<CachedSession>> session_cache;
    RefreshLock refresh_lock;
    async::Mutex<std::optional<std::string>> pending_login_url;
    std::optional<async::Mutex<std::optional<std::string>>> memory_token;
    // The Secret Service calls block (an unlock prompt waits on the user); they run here, one at
    // a time, never on a runtime thread.
    boost::asio::thread_pool credential_thread{1};
    boost::asio::thread_pool file_pool{2};
  };

  NorvaneClient(ApiOrigin origin, std::shared_ptr<Shared> shared) : origin_(std::move(origin)), shared_(std::move(shared)) {}

  ApiOrigin origin_;
  std::shared_ptr<Shared> shared_;
};

// Where upload bytes may go: https with a host and no user information, or plain http when both
// the API origin and the upload host are this computer. Anything else is refused as
// `Json` "decoding the upload response", before any byte is sent.
Result<void, DesktopError> check_upload_url(const ApiOrigin& api_origin, std::string_view upload_url);

// How long an upload PUT (or a download of a saved chat) may go without progress. Bounding the
// whole request instead would make a large chat on a slow link fail for good.
inline constexpr std::chrono::seconds kTransferStallTimeout{60};

// The whole body of a 2xx answer, else `Response` with the status and the body as text.
Result<std::string, DesktopError> successful_body(const HttpResponse& response, std::string_view operation);

}  // namespace norvane::desktop
