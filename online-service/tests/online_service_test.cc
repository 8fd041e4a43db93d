// The stand-in checked through the product's own HTTP client and record readers.
#include <gtest/gtest.h>

#include <filesystem>

#include "common-api/online_records.h"
#include "common/base64url.h"
#include "common/blake3_hasher.h"
#include "common/tests/test_data.h"
#include "desktop-common/account/tests/online_test_support.h"
#include "online-service/crypto.h"
#include "online-service/records.h"

namespace norvane::online_service {
namespace {

namespace http = boost::beast::http;
using desktop::HttpClient;
using desktop::HttpResponse;

template <typename T>
T read_record(const std::string& body) {
  auto record = common::codec::read_text<T>(body);
  EXPECT_TRUE(record) << body << ": " << (record ? "" : record.error().message());
  return record ? std::move(record).value() : T{};
}

class OnlineServiceTest : public ::testing::Test {
 protected:
  std::filesystem::path root_ = std::filesystem::temp_directory_path() /
                                ("norvane-online-" + std::to_string(::getpid()) + "-" +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  testing::OnlineStandIn stand_in_{root_};
  async::Runtime runtime_{1};
  HttpClient client_ = HttpClient::create().value();

  ~OnlineServiceTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  HttpResponse send(http::verb method, std::string url, std::string body = {}, const std::string& bearer = {}) {
    desktop::HttpRequest request{method, std::move(url), {}, "application/json", std::move(body)};
    if (!bearer.empty()) request.headers.emplace_back("Authorization", "Bearer " + bearer);
    return desktop::testing::send(runtime_, client_, std::move(request));
  }
  HttpResponse api(http::verb method, const std::string& path, std::string body = {}, const std::string& bearer = {}) {
    return send(method, stand_in_.api_origin() + path, std::move(body), bearer);
  }
  HttpResponse control(const std::string& path, std::string body = {}) {
    return send(http::verb::post, stand_in_.control_origin() + path, std::move(body));
  }
  HttpResponse authenticate(const std::string& body) {
    return send(http::verb::post, stand_in_.identity_origin() + "/user_management/authenticate", body);
  }
  HttpResponse authorize(const std::string& query) {
    return send(http::verb::get, stand_in_.identity_origin() + "/user_management/authorize?" + query);
  }
  std::string refresh_body(const std::string& token) {
    return R"({"grant_type":"refresh_token","refresh_token":")" + token + R"(","client_id":"client_standin"})";
  }
  AuthenticateResponse sign_in() { return desktop::testing::sign_in(runtime_, client_, stand_in_); }

  // Uploads `bytes` as a revision of the Codex chat `chat_id`; the status of the PUT.
  std::uint16_t upload(const std::string& token, const std::string& chat_id, const std::string& bytes,
                       const std::string& claimed_hash = {}, const std::string& source = "codex") {
    std::string hash = claimed_hash.empty() ? common::blake3_hex(bytes) : claimed_hash;
    auto created = api(http::verb::post, "/uploads",
                       R"({"source":")" + source + R"(","chat_id":")" + chat_id + R"(","content_hash":")" + hash + "\"}",
                       token);
    EXPECT_EQ(created.status, 200) << created.body;
    auto answer = read_record<common_api::CreateUploadResponse>(created.body);
    EXPECT_EQ(answer.object_key, "user_01STANDIN/" + source + "/" + chat_id + "/" + hash + ".jsonl");
    return send(http::verb::put, answer.upload_url, bytes).status;
  }
};

TEST_F(OnlineServiceTest, TheCodeGrantChecksPkceAndUsesEachCodeOnce) {
  std::string verifier(43, 'a');
  std::string challenge = common::base64url_encode(sha256(verifier));
  const std::string redirect = "redirect_uri=http%3A%2F%2F127.0.0.1%3A5000%2Fauth%2Fcallback";
  auto authorized = authorize("client_id=client_standin&" + redirect +
                              "&response_type=code&provider=authkit&state=st%2B1&code_challenge=" + challenge +
                              "&code_challenge_method=S256");
  ASSERT_EQ(authorized.status, 302) << authorized.body;
  std::string location(authorized.headers[http::field::location]);
  EXPECT_TRUE(location.starts_with("http://127.0.0.1:5000/auth/callback?code=")) << location;
  EXPECT_EQ(desktop::testing::query_value(location, "state"), "st%2B1");
  std::string code = desktop::testing::query_value(location, "code");

  auto grant = [&](const std::string& v) {
    return authenticate(R"({"grant_type":"authorization_code","code":")" + code + R"(","code_verifier":")" + v +
                        R"(","client_id":"client_standin"})");
  };
  EXPECT_EQ(grant(std::string(43, 'b')).status, 400) << "a verifier that does not match the challenge";
  // A failed exchange used the code up, as a real service may; a fresh one is needed.
  authorized = authorize("client_id=client_standin&" + redirect +
                         "&response_type=code&provider=authkit&state=s&code_challenge=" + challenge +
                         "&code_challenge_method=S256");
  code = desktop::testing::query_value(std::string(authorized.headers[http::field::location]), "code");
  auto granted = grant(verifier);
  ASSERT_EQ(granted.status, 200) << granted.body;
  auto answer = read_record<AuthenticateResponse>(granted.body);
  EXPECT_EQ(answer.user.id, "user_01STANDIN");
  EXPECT_EQ(grant(verifier).status, 400) << "a code is used once";
}

TEST_F(OnlineServiceTest, AuthorizeRefusesParametersOutOfOrderOrMissing) {
  std::string challenge(43, 'c');
  const char* queries[] = {
      "redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fauth%2Fcallback&client_id=client_standin&response_type=code&"
      "provider=authkit&state=s&code_challenge=ccccccccccccccccccccccccccccccccccccccccccc&code_challenge_method=S256",
      "client_id=client_standin&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2Fauth%2Fcallback&response_type=code&"
      "provider=authkit&state=s&code_challenge=ccccccccccccccccccccccccccccccccccccccccccc",
      "client_id=client_standin&redirect_uri=http%3A%2F%2Fevil.example%2Fauth%2Fcallback&response_type=code&"
      "provider=authkit&state=s&code_challenge=ccccccccccccccccccccccccccccccccccccccccccc&code_challenge_method=S256",
  };
  for (const char* query : queries) EXPECT_EQ(authorize(query).status, 400) << query;
}

TEST_F(OnlineServiceTest, TheRefreshGrantRotatesAndRefusesAReusedOrUnexpectedToken) {
  auto first = sign_in();
  auto rotated = authenticate(refresh_body(first.refresh_token));
  ASSERT_EQ(rotated.status, 200) << rotated.body;
  auto second = read_record<AuthenticateResponse>(rotated.body);
  EXPECT_NE(second.refresh_token, first.refresh_token);
  EXPECT_EQ(authenticate(refresh_body(first.refresh_token)).status, 401) << "a rotated token is spent";
  control("/control/settings", R"({"reused_refresh_status":400})");
  auto reused = authenticate(refresh_body(first.refresh_token));
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(read_record<IdentityErrorBody>(reused.body).error, "invalid_grant");
  EXPECT_EQ(authenticate(R"({"grant_type":"refresh_token","refresh_token":")" + second.refresh_token +
                         R"(","client_id":"client_standin","client_secret":"s"})")
                .status,
            400)
      << "no client secret is ever expected";
  EXPECT_EQ(api(http::verb::post, "/uploads", "{}", second.access_token).status, 400) << "the new access token works";
}

TEST_F(OnlineServiceTest, BearerRequestsWithoutAValidTokenGet401) {
  auto session = sign_in();
  auto search = [&](const std::string& token) {
    return api(http::verb::post, "/messages/search", R"({"query":"q","limit":null,"chats":[]})", token).status;
  };
  EXPECT_EQ(search(session.access_token), 200);
  EXPECT_EQ(search(""), 401);
  EXPECT_EQ(search(session.access_token + "x"), 401) << "a bad signature";
  control("/control/revoke");
  EXPECT_EQ(search(session.access_token), 401) << "a revoked token";
  control("/control/settings", R"({"token_lifetime_s":0})");
  EXPECT_EQ(search(sign_in().access_token), 401) << "an expired token";
}

TEST_F(OnlineServiceTest, APutMustMatchTheRequestedHashAndRestoreGivesTheFullestRevision) {
  auto token = sign_in().access_token;
  EXPECT_EQ(upload(token, "chat-1", "other bytes", common::blake3_hex("line 1\n")), 400);
  EXPECT_EQ(upload(token, "chat-1", "line 1\n"), 200);
  EXPECT_EQ(upload(token, "chat-1", "line 1\nline 2\n"), 200);
  EXPECT_EQ(upload(token, "chat-1", "line 1\n"), 200) << "a smaller revision sent again is not the fullest";
  auto stored = root_ / "objects/user_01STANDIN/codex/chat-1" / (common::blake3_hex("line 1\nline 2\n") + ".jsonl");
  EXPECT_TRUE(std::filesystem::exists(stored));

  auto restored = api(http::verb::get, "/chats/codex/chat-1/restore", {}, token);
  ASSERT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body, "line 1\nline 2\n");
  EXPECT_EQ(restored.headers["x-norvane-content-hash"], common::blake3_hex(restored.body));
  EXPECT_EQ(api(http::verb::get, "/chats/codex/chat-2/restore", {}, token).status, 404);

  control("/control/faults", R"({"endpoint":"restore","hash":"missing"})");
  EXPECT_EQ(api(http::verb::get, "/chats/codex/chat-1/restore", {}, token).headers.count("x-norvane-content-hash"), 0u);
}

TEST_F(OnlineServiceTest, MessageSearchFindsUploadedMessagesAsTheProductReadsThem) {
  auto token = sign_in().access_token;
  // A chat from the chat model's own test data.
  std::string root = NORVANE_TEST_DATA_DIR;
  root.resize(root.size() - std::string_view("online-service/tests/data").size());
  std::string chat = norvane::testing::read_whole_file(root + "common/tests/data/claude_code_small_chat.jsonl");
  ASSERT_FALSE(chat.empty());
  ASSERT_EQ(upload(token, "s-1", chat, {}, "claude-code"), 200);
  auto search = [&](const std::string& body) {
    auto response = api(http::verb::post, "/messages/search", body, token);
    EXPECT_EQ(response.status, 200) << response.body;
    return read_record<common_api::SearchMessagesResponse>(response.body).messages;
  };
  auto found = search(R"({"query":"FIX THE BUILD","limit":null,"chats":[]})");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].chat_id.str(), "s-1");
  EXPECT_EQ(found[0].role, common_api::MessageRole::user);
  EXPECT_TRUE(found[0].text.find("Fix the build") != std::string::npos);
  EXPECT_TRUE(search(R"({"query":"fix the build","limit":null,"chats":[{"source":"codex","chat_id":"s-1"}]})").empty())
      << "only the chats asked for";
}

TEST_F(OnlineServiceTest, TheLogHashesTokensAndElidesUploadUrls) {
  auto token = sign_in().access_token;
  upload(token, "c", "bytes\n");
  auto log = send(http::verb::get, stand_in_.control_origin() + "/control/log");
  ASSERT_EQ(log.status, 200);
  EXPECT_EQ(log.body.find(token), std::string::npos);
  EXPECT_NE(log.body.find("\"authorization\":\"sha256:"), std::string::npos);
  EXPECT_NE(log.body.find("\"path\":\"/upload/…\""), std::string::npos);
  auto entries = read_record<std::vector<RequestLogEntry>>(log.body);
  for (const auto& entry : entries) {
    if (entry.method == "PUT") EXPECT_FALSE(entry.headers.contains("authorization")) << "the PUT carries no bearer";
  }
}

}  // namespace
}  // namespace norvane::online_service
