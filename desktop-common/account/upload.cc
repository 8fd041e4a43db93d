/*
 * Uploads a chat's bytes in two requests: a bearer-authenticated POST to /uploads names the
 * content by its BLAKE3 hash and gets back an upload URL and an object key, and then the bytes are
 * PUT directly to that URL. upload hashes the bytes and passes them to upload_hashed. Between the
 * two requests, check_upload_url rejects any returned URL that is not https; plain http passes
 * only when both the API origin and the URL host are loopback. Failures come back as a
 * DesktopError in the Result, and on success the result is the object key.
 */
#include <spdlog/spdlog.h>

#include "common-api/whatwg_url.h"
#include "common/blake3_hasher.h"
#include "common/codec/codec.h"
#include "common/codec/text.h"
#include "desktop-common/account/norvane_client.h"

namespace norvane::desktop {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view kSyncTarget = "norvane_desktop_common::sync";
constexpr std::string_view kDecodingUpload = "decoding the upload response";

// Every refusal is reported as a failure to decode the upload response, because the URL came from
// that response, and the reason never includes the URL itself.
DesktopError refused_url(std::string reason) {
  return DesktopError::json(kDecodingUpload, Error("upload_url refused: " + std::move(reason)));
}

}  // namespace

Result<void, DesktopError> check_upload_url(const ApiOrigin& api_origin, std::string_view upload_url) {
  // The URL is a capability: no message names it.
  auto url = common_api::parse_url(upload_url);
  if (!url) return Unexpected(refused_url("not a URL"));
  // A URL that parsed is still refused if its host is absent or empty.
  if (!url->host || url->host->empty()) return Unexpected(refused_url("no host"));
  // Embedded credentials are refused whatever the scheme is.
  if (!url->username.empty() || !url->password.empty()) return Unexpected(refused_url("it carries user information"));
  if (url->scheme == "https") return {};
  // Plain http passes only when both ends are loopback; an http URL to a non-loopback host is
  // refused even when the API origin is loopback.
  if (url->scheme == "http" && api_origin.is_loopback() && is_loopback_host(*url->host)) return {};
  return Unexpected(refused_url("scheme " + url->scheme + " is not allowed for host " + *url->host));
}

boost::asio::awaitable<Result<std::string, DesktopError>> NorvaneClient::upload(common_api::SourceKind source,
                                                                               common_api::ChatId chat_id,
                                                                               std::string bytes) const {
  // The hash covers exactly the bytes that will be sent, and from_str validates the hex text; if
  // that fails, it is reported as a request-encoding error.
  auto hash = common_api::ContentHash::from_str(common::blake3_hex(bytes));
  if (!hash) co_return Unexpected(DesktopError::json("encoding the upload request", Error("invalid content hash")));
  co_return co_await upload_hashed(source, std::move(chat_id), std::move(bytes), std::move(hash).value());
}

boost::asio::awaitable<Result<std::string, DesktopError>> NorvaneClient::upload_hashed(
    common_api::SourceKind source, common_api::ChatId chat_id, std::string bytes, common_api::ContentHash hash) const {
  constexpr std::string_view kAuthorization = "upload authorization";
  constexpr std::string_view kPut = "R2 upload";
  // A failure to get a session is passed up unchanged, before any request is made.
  auto session = co_await session_with_margin(Margin::zero());
  if (!session) co_return Unexpected(std::move(session).error());

  // chat_id and hash are moved into the request, so the log line below reads chat_id through asked
  // and not through the moved-from parameter.
  common_api::CreateUploadRequest asked{source, std::move(chat_id), std::move(hash)};
  std::string body = common::codec::to_text(asked);
  spdlog::debug("{}: requesting upload source={} chat_id={} bytes={}", kSyncTarget, common_api::to_string(source),
                asked.chat_id.str(), bytes.size());
  HttpRequest authorize{http::verb::post,
                        url("/uploads"),
                        {{"Authorization", "Bearer " + session->access_token}},
                        "application/json",
                        std::move(body)};
  auto authorized = co_await http().send(authorize);
  if (!authorized) {
    co_return Unexpected(DesktopError::request(kAuthorization, authorized.error().error, authorized.error().kind));
  }
  // authenticated_body turns the POST response into its body text, or into a DesktopError labelled
  // kAuthorization.
  auto answer_text = co_await authenticated_body(std::move(authorized).value(), kAuthorization);
  if (!answer_text) co_return Unexpected(std::move(answer_text).error());
  auto answer = common::codec::read_text<common_api::CreateUploadResponse>(*answer_text);
  if (!answer) co_return Unexpected(DesktopError::json(kDecodingUpload, answer.error()));
  // The URL is checked before any byte is sent, so a refused URL means nothing was uploaded.
  if (auto allowed = check_upload_url(api_origin(), answer->upload_url); !allowed) {
    co_return Unexpected(std::move(allowed).error());
  }

  // The bytes go as read, with no bearer token and no header of ours: the address is the grant.
  HttpRequest put{http::verb::put, std::move(answer->upload_url), {}, {}, std::move(bytes)};
  // Only the stall timeout differs from the default limits, set to kTransferStallTimeout for the
  // transfer.
  ResponseLimits limits;
  limits.stall_timeout = kTransferStallTimeout;
  auto stored = co_await http().send(put, limits);
  if (!stored) co_return Unexpected(DesktopError::request(kPut, stored.error().error, stored.error().kind));
  // The PUT response is checked with successful_body rather than authenticated_body, because this
  // request carries no session token; its body is not used after that.
  auto accepted = successful_body(*stored, kPut);
  if (!accepted) co_return Unexpected(std::move(accepted).error());
  spdlog::debug("{}: upload stored object_key={}", kSyncTarget, answer->object_key);
  // The caller gets the object key from the authorization response, not the upload URL.
  co_return std::move(answer->object_key);
}

}  // namespace norvane::desktop
