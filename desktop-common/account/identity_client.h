#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/codec/record.h"
#include "common/error.h"
#include "common/result.h"
#include "desktop-common/account/http_client.h"
#include "desktop-common/state/api_origin.h"

namespace norvane::desktop {

// The identity service used when nothing else is configured.
inline constexpr std::string_view kDefaultIdentityUrl = "https://api.workos.com";

// The user record of a grant answer, as far as it is read.
struct IdentityUser {
  std::string id;
  std::string email;
};

// A successful grant: the tokens and the signed-in user. The service sends more; it is ignored.
struct IdentityGrant {
  IdentityUser user;
  std::string access_token;
  std::string refresh_token;
};

// A grant that failed. `status` is the HTTP status when the service answered with an error.
struct IdentityFailure {
  std::optional<std::uint16_t> status;
  Error error;
};

// The browser step of a sign-in: the page to open, and the PKCE verifier and the state that the
// code exchange and the callback check need. Verifier and state are fresh random values.
struct AuthorizationRequest {
  std::string url;
  std::string code_verifier;
  std::string state;
};

// The WorkOS user-management API for a public client (a client id and no API key, so no
// client secret is ever sent).
class IdentityClient {
 public:
  IdentityClient(HttpClient http, ApiOrigin origin, std::string client_id)
      : http_(std::move(http)), origin_(std::move(origin)), client_id_(std::move(client_id)) {}

  // The authorization URL for a redirect to `redirect_uri` through `provider`, with a new PKCE
  // verifier (S256) and state. Fails only when no random bytes can be had.
  Result<AuthorizationRequest> authorization_request(std::string_view redirect_uri, std::string_view provider) const;

  // The authorization-code grant: the code of the callback and the verifier of its request.
  boost::asio::awaitable<Result<IdentityGrant, IdentityFailure>> exchange_code(std::string code,
                                                                               std::string code_verifier) const;

  // The refresh-token grant: a new access token and a rotated refresh token.
  boost::asio::awaitable<Result<IdentityGrant, IdentityFailure>> refresh(std::string refresh_token) const;

 private:
  boost::asio::awaitable<Result<IdentityGrant, IdentityFailure>> authenticate(std::string body) const;

  HttpClient http_;
  ApiOrigin origin_;
  std::string client_id_;
};

constexpr auto codec_schema(common::codec::Type<IdentityUser>) {
  namespace codec = common::codec;
  return codec::record<IdentityUser>("struct IdentityUser", codec::open, codec::required("id", &IdentityUser::id),
                                     codec::required("email", &IdentityUser::email));
}

constexpr auto codec_schema(common::codec::Type<IdentityGrant>) {
  namespace codec = common::codec;
  return codec::record<IdentityGrant>("struct IdentityGrant", codec::open, codec::required("user", &IdentityGrant::user),
                                      codec::required("access_token", &IdentityGrant::access_token),
                                      codec::required("refresh_token", &IdentityGrant::refresh_token));
}

}  // namespace norvane::desktop
