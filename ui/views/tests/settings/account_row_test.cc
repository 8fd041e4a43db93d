#include "ui/views/account_row.h"

#include <gtest/gtest.h>

#include "ui/model/tests/model_harness.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

struct AccountCase {
  const char* name;
  const char* session;
  const char* account_activity;
  const char* title;
  const char* detail;
  const char* button;  // empty: the chevron or the spinner instead
};

TEST(AccountConnectionRow, EachAccountStateShowsItsTexts) {
  const AccountCase cases[] = {
      {"signed out", R"({"status":"signed_out"})", "idle", "No account connected", "Settings", "Sign in…"},
      {"signing in", R"({"status":"signed_out"})", "signing_in", "Waiting for sign-in",
       "Complete sign-in in your browser", ""},
      {"local", R"({"status":"signed_in","account":"ada@example.com","backup":"local"})", "idle", "ada@example.com",
       "Settings", "Sign out…"},
      {"cloud", R"({"status":"signed_in","account":"ada@example.com","backup":"cloud"})", "idle", "ada@example.com",
       "Account settings", "Sign out…"},
      {"signing out", R"({"status":"signed_in","account":"ada@example.com","backup":"cloud"})", "signing_out",
       "ada@example.com", "Ending this account session", ""},
  };
  for (const AccountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h([&](boost::json::object& o) {
      o["session"] = boost::json::parse(c.session);
      o["activities"].as_object()["account"] = c.account_activity;
    });
    AccountConnectionRow row(h.model);
    EXPECT_EQ(row.title(), QString::fromUtf8(c.title));
    EXPECT_EQ(row.detail(), QString::fromUtf8(c.detail));
    EXPECT_EQ(row.action_button()->isVisibleTo(&row), *c.button != 0);
    if (*c.button) {
      EXPECT_EQ(row.action_button()->text(), QString::fromUtf8(c.button));
    }
    EXPECT_EQ(row.reopen_button()->isVisibleTo(&row), std::string(c.account_activity) == "signing_in");
    EXPECT_EQ(row.spinner()->isVisibleTo(&row), std::string(c.account_activity) == "signing_out");
  }
}

TEST(AccountConnectionRow, OtherActivitiesKeepTheAccountAction) {
  Harness h([](boost::json::object& o) {
    o["activities"] = boost::json::parse(R"({"account":"idle","scan":"scanning","cleanup":"idle","setup":"installing_mcp"})");
  });
  AccountConnectionRow row(h.model);
  EXPECT_EQ(row.action_button()->text(), "Sign in…");
  row.action_button()->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"command":"login"})"});
}

TEST(AccountConnectionRow, ButtonsSendTheirCommands) {
  Harness h([](boost::json::object& o) {
    o["session"] = boost::json::parse(R"({"status":"signed_in","account":"ada","backup":"local"})");
  });
  AccountConnectionRow row(h.model);
  row.action_button()->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"command":"logout"})"});
  h.publish([](boost::json::object& o) { o["activities"].as_object()["account"] = "signing_in"; });
  row.reopen_button()->click();
  EXPECT_EQ(h.take(), testing::Lines{R"({"command":"reopen_login"})"});
}

TEST(AccountConnectionRow, OutsideRegularTheButtonIsDisabledAndTheChevronSendsNothing) {
  Harness h([](boost::json::object& o) { o["lifecycle"] = "starting"; });
  AccountConnectionRow row(h.model);
  EXPECT_FALSE(row.action_button()->isEnabled());
  h.publish([](boost::json::object& o) {
    o["lifecycle"] = "quitting";
    o["activities"].as_object()["account"] = "signing_in";
  });
  EXPECT_TRUE(row.reopen_button()->isEnabled());
  row.reopen_button()->click();
  EXPECT_TRUE(h.take().empty());
}

// A sign-in or sign-out that failed says why under the row, as long as the account line holds
// its error; other account lines, and a sign-in under way, show nothing there.
TEST(AccountConnectionRow, AFailedSignInOrSignOutSaysWhyUnderTheRow) {
  struct Case {
    const char* account_status;  // empty: none
    const char* activity;
    const char* failure;
  };
  const Case cases[] = {
      {R"({"kind":"app_error","error":"could not open the login page: xdg-open ended with exit status 4"})", "idle",
       "could not open the login page: xdg-open ended with exit status 4"},
      {R"({"kind":"sign_out_failed","error":"sign out failed: HTTP 500"})", "idle", "sign out failed: HTTP 500"},
      {R"({"kind":"app_error","error":"could not open the login page: x"})", "signing_in", ""},
      {R"({"kind":"upload_check_complete"})", "idle", ""},
      {R"({"kind":"upload_failed","error":"upload failed"})", "idle", ""},
      {"", "idle", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.account_status) + " " + c.activity);
    Harness h([&](boost::json::object& o) {
      if (*c.account_status) o["account_status"] = boost::json::parse(c.account_status);
      o["activities"].as_object()["account"] = c.activity;
    });
    AccountConnectionRow row(h.model);
    EXPECT_EQ(row.failure(), QString::fromUtf8(c.failure));
  }

  // The next sign-in replaces the account line, and the error goes with it.
  Harness h([](boost::json::object& o) {
    o["account_status"] = boost::json::parse(R"({"kind":"app_error","error":"could not open the login page: x"})");
  });
  AccountConnectionRow row(h.model);
  EXPECT_EQ(row.failure(), "could not open the login page: x");
  h.publish([](boost::json::object& o) {
    o["account_status"] = boost::json::parse(R"({"kind":"updating_chats"})");
    o["activities"].as_object()["account"] = "signing_in";
  });
  EXPECT_EQ(row.failure(), "");
}

}  // namespace
}  // namespace norvane::ui
