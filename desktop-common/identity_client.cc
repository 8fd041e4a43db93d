#include "desktop-common/identity_client.h"

#include "common/codec/codec.h"
#include "common/codec/text.h"
#include "common/json/reader.h"

namespace norvane::desktop {

namespace {

struct RefreshGrantRequest {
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

}  // namespace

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
  auto response = co_await http_.send(request);
  if (!response) co_return Unexpected(IdentityFailure{std::nullopt, response.error().error});
  if (response->status < 200 || response->status > 299) {
    // The error body may echo what was sent; only the status is kept.
    co_return Unexpected(IdentityFailure{response->status, Error("the identity service answered with status " +
                                                                 std::to_string(response->status))});
  }
  auto grant = common::codec::read_text<IdentityGrant>(response->body);
  if (!grant) co_return Unexpected(IdentityFailure{std::nullopt, Error("decoding the identity service's answer", grant.error())});
  co_return std::move(grant).value();
}

}  // namespace norvane::desktop
