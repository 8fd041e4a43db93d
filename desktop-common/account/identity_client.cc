/*
 * Talks to the identity service's user-management API as a public client. `authorization_request`
 * builds the browser URL locally with a fresh PKCE verifier and state. The caller keeps both,
 * checks the state on the callback, and passes the code and the verifier to `exchange_code`. Both
 * that and `refresh` serialize a JSON grant record and post it through `authenticate`, which turns
 * the answer into an IdentityGrant or an IdentityFailure.
 */
#include "desktop-common/account/identity_client.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include "common/base64url.h"
#include "common/codec/codec.h"
#include "common/codec/text.h"
#include "common/json/reader.h"
#include "search/loopback_http.h"

namespace norvane::desktop {

namespace {

struct RefreshGrantRequest {
  // The grant type comes fixed from the default, so callers fill in only the token and the client
  // id.
  std::string grant_type = "refresh_token";
  std::string refresh_token;
  std::string client_id;
};

constexpr auto codec_schema(common::codec::Type<RefreshGrantRequest>) {
  namespace codec = common::codec;
  return codec::record<RefreshGrantRequest>("struct RefreshGrantRequest", codec::closed,
                                            codec::required("grant_type", &RefreshGrantRequest::grant_type),
                                            codec::required("refresh_token", &RefreshGrantRequest::refresh_token),
                                            codec::required("client_id", &RefreshGrantRequest::client_id));
}

struct CodeGrantRequest {
  std::string grant_type = "authorization_code";
  std::string code;
  std::string code_verifier;
  std::string client_id;
};

constexpr auto codec_schema(common::codec::Type<CodeGrantRequest>) {
  namespace codec = common::codec;
  return codec::record<CodeGrantRequest>("struct CodeGrantRequest", codec::closed,
                                         codec::required("grant_type", &CodeGrantRequest::grant_type),
                                         codec::required("code", &CodeGrantRequest::code),
                                         codec::required("code_verifier", &CodeGrantRequest::code_verifier),
                                         codec::required("client_id", &CodeGrantRequest::client_id));
}

// 32 random bytes in URL-safe base64 without padding: 43 characters.
Result<std::string> random_text() {
  // 32 bytes are 256 bits; at six bits per character that is 42 full characters plus one partial,
  // 43 in all.
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return Unexpected(Error("could not get random bytes"));
  return common::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string code_challenge(std::string_view verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The S256 challenge hashes the verifier's text itself, not the random bytes behind it.
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  return common::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

}  // namespace

Result<AuthorizationRequest> IdentityClient::authorization_request(std::string_view redirect_uri,
                                                                   std::string_view provider) const {
  // Verifier and state are separate draws, so the state that travels through the browser reveals
  // nothing of the verifier.
  auto verifier = random_text();
  if (!verifier) return Unexpected(std::move(verifier).error());
  auto state = random_text();
  if (!state) return Unexpected(std::move(state).error());
  using search::form_encode;
  // Every variable value is form-encoded. Only the challenge goes into the URL; the verifier stays
  // with the caller until the code exchange.
  std::string url = origin_.text() + "/user_management/authorize?client_id=" + form_encode(client_id_) +
                    "&redirect_uri=" + form_encode(redirect_uri) + "&response_type=code&provider=" +
                    form_encode(provider) + "&state=" + form_encode(*state) +
                    "&code_challenge=" + form_encode(code_challenge(*verifier)) + "&code_challenge_method=S256";
  return AuthorizationRequest{std::move(url), std::move(verifier).value(), std::move(state).value()};
}

boost::asio::awaitable<Result<IdentityGrant, IdentityFailure>> IdentityClient::exchange_code(std::string code,
                                                                                            std::string code_verifier) const {
  CodeGrantRequest request;
  request.code = std::move(code);
  request.code_verifier = std::move(code_verifier);
  request.client_id = client_id_;
  // No client secret is sent; the verifier ties the code to the request that started the sign-in.
  co_return co_await authenticate(common::codec::to_text(request));
}

boost::asio::awaitable<Result<IdentityGrant, IdentityFailure>> IdentityClient::refresh(std::string refresh_token) const {
  RefreshGrantRequest request;
  request.refresh_token = std::move(refresh_token);
  request.client_id = client_id_;
  co_return co_await authenticate(common::codec::to_text(request));
}

boost::asio::awaitable<Result<IdentityGrant, IdentityFailure>> IdentityClient::authenticate(std::string body) const {
  namespace http = boost::beast::http;
  HttpRequest request{http::verb::post, origin_.text() + "/user_management/authenticate", {}, "application/json",
                      std::move(body)};
  // Default limits apply: the 64 MiB JSON body cap and the client's whole-request time-out.
  auto response = co_await http_.send(request);
  // A transport failure carries no status, which tells callers the service never answered.
  if (!response) co_return Unexpected(IdentityFailure{std::nullopt, response.error().error});
  // Only 2xx counts as success; a 3xx is a failure too, since the HTTP client follows no
  // redirects.
  if (response->status < 200 || response->status > 299) {
    // The error body may echo what was sent; only the status is kept.
    co_return Unexpected(IdentityFailure{response->status, Error("the identity service answered with status " +
                                                                 std::to_string(response->status))});
  }
  auto grant = common::codec::read_text<IdentityGrant>(response->body);
  // An answer lacking the user, the access token or the refresh token fails here; extra fields are
  // ignored by the open records.
  if (!grant) co_return Unexpected(IdentityFailure{std::nullopt, Error("decoding the identity service's answer", grant.error())});
  co_return std::move(grant).value();
}

}  // namespace norvane::desktop
