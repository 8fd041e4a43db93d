#pragma once

// Signing in at the stand-in identity service the way a browser would, for tests that need a
// real bearer token.

#include <gtest/gtest.h>

#include <string>

#include "async/runtime.h"
#include "common/base64url.h"
#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "desktop-common/account/http_client.h"
#include "online-service/crypto.h"
#include "online-service/records.h"
#include "online-service/tests/online_stand_in.h"

namespace norvane::desktop::testing {

template <typename T>
T run(async::Runtime& runtime, boost::asio::awaitable<T> body) {
  // block_on waits for the task; an outcome that is not ok means the task never produced a value,
  // so it becomes an exception instead of an empty result being read.
  auto outcome = runtime.block_on(std::move(body));
  if (!outcome.ok()) throw std::runtime_error("the test's task did not complete");
  return std::move(outcome).value();
}

inline Result<HttpResponse, HttpError> try_send(async::Runtime& runtime, const HttpClient& client,
                                                HttpRequest request, ResponseLimits limits = {}) {
  // The coroutine lambda takes client, request and limits as parameters rather than captures, so
  // they live in the coroutine frame; captures would live in the temporary lambda object, which is
  // gone once the awaitable is returned.
  return run(runtime, [](const HttpClient& c, HttpRequest r, ResponseLimits l)
                          -> boost::asio::awaitable<Result<HttpResponse, HttpError>> {
    co_return co_await c.send(r, l);
  }(client, std::move(request), limits));
}

inline HttpResponse send(async::Runtime& runtime, const HttpClient& client, HttpRequest request,
                         ResponseLimits limits = {}) {
  auto response = try_send(runtime, client, std::move(request), limits);
  // Unlike try_send, a transport failure becomes an exception carrying the error's message.
  if (!response) throw std::runtime_error("request failed: " + response.error().error.message());
  return std::move(response).value();
}

inline std::string query_value(const std::string& url, const std::string& name) {
  // Finds the first "name=" and returns the text up to the next '&' or the end; for example
  // "...?code=abc&state=s1" with name "code" yields "abc", and an absent name yields an empty
  // string.
  auto at = url.find(name + "=");
  if (at == std::string::npos) return {};
  auto end = url.find('&', at);
  return url.substr(at + name.size() + 1, end == std::string::npos ? std::string::npos : end - at - name.size() - 1);
}

// The grant answer of a code exchange for a fresh sign-in.
inline online_service::AuthenticateResponse sign_in(async::Runtime& runtime, const HttpClient& client,
                                                   const online_service::testing::OnlineStandIn& stand_in) {
  // Forty-three characters is the shortest verifier the code-challenge scheme allows; the
  // challenge is the base64url of its SHA-256, matching code_challenge_method=S256.
  std::string verifier(43, 'v');
  std::string challenge = common::base64url_encode(online_service::sha256(verifier));
  std::string redirect = "http%3A%2F%2F127.0.0.1%3A9%2Fauth%2Fcallback";
  auto authorized = send(runtime, client,
                         {boost::beast::http::verb::get,
                          stand_in.identity_origin() + "/user_management/authorize?client_id=client_standin&redirect_uri=" +
                              redirect + "&response_type=code&provider=authkit&state=s1&code_challenge=" + challenge +
                              "&code_challenge_method=S256",
                          {}, {}, {}});
  EXPECT_EQ(authorized.status, 302);
  std::string location(authorized.headers[boost::beast::http::field::location]);
  // The authorize step answers with a redirect whose location carries the one-time code, which is
  // then exchanged together with the same verifier.
  std::string code = query_value(location, "code");
  auto granted = send(runtime, client,
                      {boost::beast::http::verb::post, stand_in.identity_origin() + "/user_management/authenticate",
                       {}, "application/json",
                       R"({"grant_type":"authorization_code","code":")" + code + R"(","code_verifier":")" + verifier +
                           R"(","client_id":"client_standin"})"});
  // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that returns a
  // value; a failed grant still makes read_text(...).value() throw.
  EXPECT_EQ(granted.status, 200) << granted.body;
  return common::codec::read_text<online_service::AuthenticateResponse>(granted.body).value();
}

}  // namespace norvane::desktop::testing
