/*
 * Tests API origin parsing and the rules for a backup account and its JSON form. Each table pairs
 * an input with the expected origin text or the error's display text, so success and failure are
 * checked in one comparison.
 */
#include "desktop-common/state/api_origin.h"

#include <gtest/gtest.h>

#include "common-api/json_text.h"
#include "desktop-common/state/backup_account.h"

namespace norvane::desktop {
namespace {

struct OriginCase {
  std::string input;
  std::string expected;  // the origin, or the error's display text
};

TEST(ApiOriginTest, NormalizesOrRefusesByTheRulesInOrder) {
  const OriginCase cases[] = {
      {"https://api.norvane.dev/", "https://api.norvane.dev"},
      {"https://api.norvane.dev:443", "https://api.norvane.dev"},
      {"HTTPS://API.Norvane.DEV:8443/", "https://api.norvane.dev:8443"},
      {"https://bücher.example", "https://xn--bcher-kva.example"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.2", "http://127.0.0.2"},
      {"http://[::1]:9000/", "http://[::1]:9000"},
      {"http://0x7f.1:80", "http://127.0.0.1"},
      {"http://0.0.0.0", "invalid API URL: must use HTTPS unless it points to this computer"},
      {"http://example.com", "invalid API URL: must use HTTPS unless it points to this computer"},
      {"http://localhost./", "invalid API URL: must use HTTPS unless it points to this computer"},
      {"http://127.example", "invalid API URL: must use HTTPS unless it points to this computer"},
      {"ftp://example.com", "invalid API URL: must be an absolute HTTP or HTTPS URL"},
      {"mailto:x@example.com", "invalid API URL: must be an absolute HTTP or HTTPS URL"},
      {"https://user@example.com", "invalid API URL: must not contain credentials, a query, or a fragment"},
      {"https://:secret@example.com", "invalid API URL: must not contain credentials, a query, or a fragment"},
      {"https://example.com?", "invalid API URL: must not contain credentials, a query, or a fragment"},
      {"https://example.com#", "invalid API URL: must not contain credentials, a query, or a fragment"},
      {"https://example.com/v1?x=1", "invalid API URL: must not contain credentials, a query, or a fragment"},
      {"https://example.com/v1", "invalid API URL: must not contain a path"},
      {"https://example.com//", "invalid API URL: must not contain a path"},
  };
  for (const OriginCase& c : cases) {
    auto origin = ApiOrigin::parse(c.input);
    // Either outcome becomes one string, so a wrong success and a wrong error both fail the same
    // EXPECT_EQ.
    std::string got = origin.ok() ? origin->text() : origin.error().display();
    EXPECT_EQ(got, c.expected) << c.input;
  }
  EXPECT_TRUE(ApiOrigin::parse("http://127.0.0.2")->is_loopback());
  EXPECT_FALSE(ApiOrigin::parse("https://api.norvane.dev")->is_loopback());
  auto not_a_url = ApiOrigin::parse("not a url");
  ASSERT_FALSE(not_a_url.ok());
  // Text that is not a URL at all still gets the invalid_api_url kind.
  EXPECT_EQ(not_a_url.error().kind(), DesktopError::Kind::invalid_api_url);
  // `invalid` adds the common prefix to its message.
  EXPECT_EQ(invalid("x").display(), "invalid API URL: x");
}

TEST(BackupAccountTest, ValidatesTheNormalizedOriginAndTheUserId) {
  const std::string identity = "invalid local state: invalid backup account identity";
  // A user id needs the "user_" prefix followed by one or more letters or digits: an empty tail, a
  // hyphen, capitals in the prefix or a trailing space are refused. The origin must already be in
  // normalized form: a trailing slash or an uppercase scheme or host gives the identity error. An
  // origin that does not parse gives the parser's own error.
  const std::pair<BackupAccount, std::string> cases[] = {
      {{"https://api.norvane.dev", "user_01ABCdef"}, ""},
      {{"https://api.norvane.dev", "user_"}, identity},
      {{"https://api.norvane.dev", "user-01"}, identity},
      {{"https://api.norvane.dev", "User_01"}, identity},
      {{"https://api.norvane.dev", "user_01-A"}, identity},
      {{"https://api.norvane.dev", "user_01 "}, identity},
      {{"https://api.norvane.dev/", "user_01"}, identity},
      {{"HTTPS://api.norvane.dev", "user_01"}, identity},
      {{"https://API.norvane.dev", "user_01"}, identity},
      {{"https://api.norvane.dev/v1", "user_01"}, "invalid API URL: must not contain a path"},
  };
  for (const auto& [account, expected] : cases) {
    auto valid = account.validate();
    EXPECT_EQ(valid.ok() ? "" : valid.error().display(), expected) << account.api_origin << " " << account.user_id;
  }
}

TEST(BackupAccountTest, ReadsTheObjectOrTheArrayFormAndNothingElse) {
  BackupAccount account{"https://api.norvane.dev", "user_01"};
  // The object form is written, but the array form is also read.
  EXPECT_EQ(common_api::write_json_text(account), R"({"api_origin":"https://api.norvane.dev","user_id":"user_01"})");
  EXPECT_EQ(common_api::read_json_text<BackupAccount>(R"(["https://api.norvane.dev","user_01"])").value(), account);
  // Reading applies no rules.
  EXPECT_EQ(common_api::read_json_text<BackupAccount>(R"({"api_origin":"x","user_id":"y"})").value(),
            (BackupAccount{"x", "y"}));
  // Each refused text must produce an error whose message contains the paired fragment: an unknown
  // field, a duplicate field, or a value that is neither object nor array.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"api_origin":"a","user_id":"b","extra":1})", "unknown field `extra`"},
      {R"({"api_origin":"a","user_id":"b","user_id":"c"})", "duplicate field `user_id`"},
      {R"("text")", "struct BackupAccount"},
  };
  for (const auto& [text, part] : refused) {
    auto read = common_api::read_json_text<BackupAccount>(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_NE(read.error().message().find(part), std::string::npos) << read.error().message();
  }
}

}  // namespace
}  // namespace norvane::desktop
