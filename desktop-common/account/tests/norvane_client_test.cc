/*
 * Tests `NorvaneClient` against the `OnlineStandIn` service: reading its config, turning responses
 * into bodies or errors, clearing the session on a 401, and large bodies and transport failures in
 * `HttpClient`. The fixture gives each test its own directory, named from the process id and the
 * test name, plus a runtime. `fault` posts a script to the service's control origin, changing what
 * a named endpoint answers. `authenticated` sends a bearer request and passes the response through
 * `authenticated_body`, whose operation name appears in error texts.
 */
#include "desktop-common/account/norvane_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/blake3_hasher.h"

#include "desktop-common/account/tests/online_test_support.h"
#include "desktop-common/account/tests/secret_service_session.h"

namespace norvane::desktop {
namespace {

namespace http = boost::beast::http;
using Kind = DesktopError::Kind;
using online_service::testing::OnlineStandIn;
using testing::run;
using testing::send;

class NorvaneClientTest : public ::testing::Test {
 protected:
  // `stand_in_` is declared after `root_` and so is built on this directory; the destructor
  // removes it, ignoring errors.
  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("norvane-client-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  OnlineStandIn stand_in_{root_};
  async::Runtime runtime_{2};

  ~NorvaneClientTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Scripts the service's next behaviour for one endpoint, such as a status, a body or a delay,
  // through its control endpoint.
  HttpResponse fault(const std::string& json) {
    return send(runtime_, HttpClient::create().value(),
                {http::verb::post, stand_in_.control_origin() + "/control/faults", {}, "application/json", json});
  }

  // A request with the bearer token, passed through `authenticated_body`.
  Result<std::string, DesktopError> authenticated(const NorvaneClient& client, http::verb method,
                                                  const std::string& path, const std::string& token,
                                                  std::string body = {}) {
    HttpRequest request{method, client.url(path), {{"Authorization", "Bearer " + token}}, "application/json",
                        std::move(body)};
    auto response = send(runtime_, client.http(), request);
    return run(runtime_, client.authenticated_body(std::move(response), "project search"));
  }
};

TEST_F(NorvaneClientTest, ReadsTheSignInConfigurationWithTheProductsReader) {
  auto client = NorvaneClient::create(stand_in_.api_origin()).value();
  auto config = run(runtime_, client.auth_config());
  ASSERT_TRUE(config) << config.error().display();
  EXPECT_EQ(config->workos_client_id, "client_standin");

  // The product's reader rejects the unknown `extra` field, so a body the service adds fields to
  // fails as a JSON error with this operation name.
  fault(R"({"endpoint":"auth_config","body":"{\"workos_client_id\":\"c\",\"extra\":1}"})");
  auto extra = run(runtime_, client.auth_config());
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().kind(), Kind::json);
  EXPECT_EQ(extra.error().operation(), "decoding the authentication configuration");
}

TEST_F(NorvaneClientTest, SuccessBodiesAndErrorStatuses) {
  auto client = NorvaneClient::create_ephemeral(stand_in_.api_origin()).value();
  auto session = testing::sign_in(runtime_, client.http(), stand_in_);
  auto logout = authenticated(client, http::verb::post, "/auth/logout", session.access_token);
  ASSERT_TRUE(logout) << logout.error().display();
  EXPECT_EQ(*logout, "") << "a 204 answer has an empty body";

  // The follow-up search below succeeds, so this fault changed only one answer.
  fault(R"({"endpoint":"messages_search","status":500,"body":"engine down"})");
  auto failed = authenticated(client, http::verb::post, "/messages/search", session.access_token,
                              R"({"query":"x","limit":null,"chats":[]})");
  ASSERT_FALSE(failed);
  // Error statuses become a message built from the operation name, the status code with its reason
  // and the response body.
  EXPECT_EQ(failed.error().display(), "project search failed with 500 Internal Server Error: engine down");

  auto found = authenticated(client, http::verb::post, "/messages/search", session.access_token,
                             R"({"query":"x","limit":null,"chats":[]})");
  ASSERT_TRUE(found) << found.error().display();
}

// A 401 on an authenticated request ends the local session everywhere: the stored token, the
// cached session (seen through a clone) and the store's account.
void expect_rejection_clears_the_session(async::Runtime& runtime, NorvaneClient client, const std::string& token) {
  // The clone is what gets the 401, while the checks read `client`; this only passes if copies
  // share the token store, session cache and store.
  NorvaneClient clone = client;
  ASSERT_TRUE(run(runtime, client.store_refresh_token("refresh-1")));
  run(runtime, [](NorvaneClient c) -> boost::asio::awaitable<int> {
    auto cache = co_await c.session_cache().lock();
    *cache = CachedSession{{"access", "user_01A", "a@example.com"}, BootClock::now() + std::chrono::hours(1)};
    c.store().account_changed("a@example.com");
    co_return 0;
  }(client));
  ASSERT_TRUE(client.store().snapshot()->session.signed_in.has_value());

  HttpRequest request{http::verb::post, clone.url("/messages/search"), {{"Authorization", "Bearer " + token}},
                      "application/json", R"({"query":"x","limit":null,"chats":[]})"};
  auto response = send(runtime, clone.http(), request);
  ASSERT_EQ(response.status, 401);
  auto body = run(runtime, clone.authenticated_body(std::move(response), "project search"));
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().display(), "authentication was rejected; run `norvane-client login` again");

  // After the 401 the refresh token is gone (`not_logged_in`), the cache is empty and the store is
  // back to `signed_out`.
  EXPECT_EQ(run(runtime, client.load_refresh_token()).error().kind(), Kind::not_logged_in);
  bool cached = run(runtime, [](NorvaneClient c) -> boost::asio::awaitable<bool> {
    auto cache = co_await c.session_cache().lock();
    co_return cache->has_value();
  }(client));
  EXPECT_FALSE(cached);
  EXPECT_EQ(client.store().snapshot()->session, SessionMode::signed_out());
}

TEST_F(NorvaneClientTest, RejectedTokenClearsTheEphemeralSession) {
  auto client = NorvaneClient::create_ephemeral(stand_in_.api_origin()).value();
  // The server rejects "not-a-token" with 401, so no sign-in is needed to reach the rejection.
  expect_rejection_clears_the_session(runtime_, client, "not-a-token");
}

TEST_F(NorvaneClientTest, RevokedTokenClearsTheSessionKeptInTheSecretService) {
  testing::SecretServiceSession secrets;
  ASSERT_TRUE(secrets.ready());
  auto client = NorvaneClient::create(stand_in_.api_origin()).value();
  auto session = testing::sign_in(runtime_, client.http(), stand_in_);
  // Revoking makes the real access token fail with 401, which must also clear the token kept in
  // the secret service, as the direct load below checks.
  send(runtime_, client.http(), {http::verb::post, stand_in_.control_origin() + "/control/revoke", {}, {}, {}});
  expect_rejection_clears_the_session(runtime_, client, session.access_token);
  EXPECT_EQ(load_stored_refresh_token(stand_in_.api_origin()).error().kind(), Kind::not_logged_in);
}

TEST_F(NorvaneClientTest, ARestoreBodyFarAboveBeastsDefaultLimitArrivesWhole) {
  auto client = NorvaneClient::create_ephemeral(stand_in_.api_origin()).value();
  auto session = testing::sign_in(runtime_, client.http(), stand_in_);
  // 20 << 20 is 20,971,520 bytes; a newline every 4096 bytes gives 5,120 lines.
  std::string chat(20 << 20, 'x');
  for (std::size_t i = 0; i < chat.size(); i += 4096) chat[i] = '\n';
  std::string hash = common::blake3_hex(chat);
  // The upload is announced with its BLAKE3 hash, then its bytes are sent with a PUT to the
  // returned `upload_url`.
  auto upload = send(runtime_, client.http(),
                     {http::verb::post, client.url("/uploads"), {{"Authorization", "Bearer " + session.access_token}},
                      "application/json", R"({"source":"codex","chat_id":"big","content_hash":")" + hash + "\"}"});
  ASSERT_EQ(upload.status, 200) << upload.body;
  auto answer = common::codec::read_text<common_api::CreateUploadResponse>(upload.body);
  ASSERT_TRUE(answer) << "the product's reader takes the stand-in's answer";
  auto put = send(runtime_, client.http(), {http::verb::put, answer->upload_url, {}, {}, chat});
  ASSERT_EQ(put.status, 200) << put.body;

  HttpRequest restore{http::verb::get, client.url("/chats/codex/big/restore"),
                      {{"Authorization", "Bearer " + session.access_token}}, {}, {}};
  // Raising the body limit to `kRestoreBodyLimit` with a 60 s time limit lets all 20 MiB arrive;
  // the content hash header must match the uploaded data.
  auto whole = send(runtime_, client.http(), restore, {kRestoreBodyLimit, std::chrono::seconds(60)});
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.size(), chat.size());
  EXPECT_TRUE(whole.body == chat);
  EXPECT_EQ(whole.headers["x-norvane-content-hash"], hash);

  // Above an explicit limit the request fails; it is never cut silently.
  auto capped = testing::try_send(runtime_, client.http(), restore, {1 << 20, std::nullopt});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, RequestFailure::other);
}

TEST_F(NorvaneClientTest, TransportFailuresKeepTheirKindAndNeverShowTheUrl) {
  // The 300 ms setting is far below the 3000 ms delay scripted next, so the request must fail as a
  // timeout.
  auto quick = HttpClient::create({std::chrono::seconds(10), std::chrono::milliseconds(300)}).value();
  fault(R"({"endpoint":"auth_config","delay_ms":3000})");
  auto late = testing::try_send(runtime_, quick, {http::verb::get, stand_in_.api_origin() + "/auth/config", {}, {}, {}});
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, RequestFailure::timeout);

  // A port nobody listens on: bind one, note it, close it.
  boost::asio::io_context io;
  // Port 0 makes the system assign a free port; closing it right away leaves a port where the next
  // connect is expected to be refused.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  auto port = probe.local_endpoint().port();
  probe.close();
  std::string secret_url = "http://127.0.0.1:" + std::to_string(port) + "/upload/secret-signature?sig=abc";
  auto refused = testing::try_send(runtime_, quick, {http::verb::put, secret_url, {}, {}, "bytes"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, RequestFailure::connect);
  auto error = DesktopError::request("R2 upload", refused.error().error, refused.error().kind);
  EXPECT_EQ(error.request_failure(), RequestFailure::connect);
  // Neither the signed path nor the host may appear in the message, which must start with the
  // operation name and a generic send failure.
  EXPECT_EQ(error.display().find("secret"), std::string::npos) << error.display();
  EXPECT_EQ(error.display().find("127.0.0.1"), std::string::npos) << error.display();
  EXPECT_TRUE(error.display().starts_with("R2 upload request failed: error sending request")) << error.display();
}

}  // namespace
}  // namespace norvane::desktop
