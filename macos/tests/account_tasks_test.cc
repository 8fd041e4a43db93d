#include "macos/account_tasks.h"

#include <stdlib.h>

#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "async/task.h"
#include "async/time.h"
#include "desktop-common/account/secret_service_store.h"
#include "desktop-common/account/tests/secret_service_session.h"
#include "desktop-common/account/tests/session_fixture.h"
#include "macos/command_failure.h"

// GIO keeps a few small allocations of a Secret Service call made from a worker thread (the
// client's credential thread) for the life of the process; glib has no frame pointers, so they
// can only be told apart by the library that made them. Only libsecret uses glib here.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

namespace norvane::macos {
namespace {

using desktop::Activity;
using desktop::NorvaneClient;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::testing::run;
using namespace std::chrono_literals;

const std::string kFakeBrowser = std::string(NORVANE_BIN_DIR) + "/fake-browser";

// The account and reopen tasks of one run against the stand-ins, fed through their queues.
class AccountTasksTest : public desktop::testing::SessionFixture {
 protected:
  std::filesystem::path log_ = root_ / "state" / "norvane.log";
  async::Receiver<AccountCommand> account_rx_;
  async::Receiver<std::monostate> reopen_rx_;

  NorvaneClient client_with(desktop::BrowserCommand browser, std::chrono::steady_clock::duration limit = 20s) {
    auto options = this->options();
    options.browser = std::move(browser);
    options.sign_in_time_limit = limit;
    return NorvaneClient::create_ephemeral(stand_in_.api_origin(), std::move(options)).value();
  }

  struct Run {
    async::Sender<AccountCommand> account;
    async::Sender<std::monostate> reopen;
    async::Receiver<std::monostate> scans;
    async::Task<void> account_task;
    async::Task<void> reopen_task;
  };

  Run start(const NorvaneClient& client, bool scan_waiting = false) {
    auto [account_tx, account_rx] = async::channel<AccountCommand>(kAccountQueueCapacity);
    auto [reopen_tx, reopen_rx] = async::channel<std::monostate>(kReopenQueueCapacity);
    auto [scan_tx, scan_rx] = async::channel<std::monostate>(1);
    if (scan_waiting) {
      EXPECT_TRUE(scan_tx.try_send({}));
    }
    // The tasks borrow their queues, as they do from the command loop.
    account_rx_ = std::move(account_rx);
    reopen_rx_ = std::move(reopen_rx);
    auto account = runtime_.spawn(run_account_commands(client, log_, client.store(), std::move(scan_tx), account_rx_));
    auto reopen = runtime_.spawn(run_reopen_commands(client, log_, reopen_rx_));
    return Run{std::move(account_tx), std::move(reopen_tx), std::move(scan_rx), std::move(account), std::move(reopen)};
  }

  // Closes the queues and waits for both tasks to end.
  void finish(Run& r) {
    r.account.reset();
    r.reopen.reset();
    EXPECT_TRUE(runtime_.block_on(r.account_task.join()).value().ok());
    EXPECT_TRUE(runtime_.block_on(r.reopen_task.join()).value().ok());
  }

  std::string log_text() {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::optional<StatusLine> account_line(const NorvaneClient& client) {
    return client.store().snapshot()->account_status;
  }
  static Activity account_activity(const NorvaneClient& client) { return client.store().snapshot()->activities.account; }

};

TEST_F(AccountTasksTest, SignInQueuesOneScanAndShowsTheAccount) {
  auto client = client_with({kFakeBrowser, {}});
  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Login));
  finish(r);
  ASSERT_TRUE(client.store().snapshot()->session.signed_in);
  EXPECT_EQ(client.store().snapshot()->session.signed_in->account, "user@example.com");
  EXPECT_EQ(account_line(client), StatusLine::of(StatusKind::upload_check_complete));
  EXPECT_EQ(account_activity(client), Activity::idle);
  EXPECT_TRUE(r.scans.try_recv()) << "a scan for the new account";
  EXPECT_FALSE(r.scans.try_recv());

  // A scan already waiting covers a second sign-in.
  auto again = start(client, true);
  ASSERT_TRUE(again.account.try_send(AccountCommand::Login));
  finish(again);
  EXPECT_EQ(account_line(client), StatusLine::of(StatusKind::upload_check_complete));
  EXPECT_TRUE(again.scans.try_recv());
  EXPECT_FALSE(again.scans.try_recv());
}

TEST_F(AccountTasksTest, AFailedSignInIsShownAndLogged) {
  control("/control/authorize", R"({"mode":"deny"})");
  auto client = client_with({kFakeBrowser, {}});
  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Login));
  finish(r);
  const std::string text = "login callback failed: WorkOS rejected login: The user denied access";
  EXPECT_EQ(account_line(client), StatusLine::failure(StatusKind::app_error, text));
  EXPECT_EQ(account_activity(client), Activity::idle);
  EXPECT_EQ(log_text(), text + "\n");
  EXPECT_FALSE(r.scans.try_recv());
}

TEST_F(AccountTasksTest, SignOutWhileSignedOutSendsNothing) {
  auto client = client_with({kFakeBrowser, {}});
  client.store().account_changed("stale@example.com");
  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Logout));
  finish(r);
  EXPECT_EQ(account_line(client), StatusLine::of(StatusKind::signed_out));
  EXPECT_EQ(account_activity(client), Activity::idle);
  EXPECT_FALSE(client.store().snapshot()->session.signed_in);
  EXPECT_EQ(requests_to("/auth/logout"), 0u);
}

TEST_F(AccountTasksTest, ASignOutTheServiceRefusesStillEndsTheLocalSession) {
  auto client = client_with({kFakeBrowser, {}});
  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Login));
  control("/control/faults", R"({"endpoint":"logout","status":500,"body":"down"})");
  ASSERT_TRUE(r.account.try_send(AccountCommand::Logout));
  finish(r);
  auto line = account_line(client);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->kind, StatusKind::sign_out_failed);
  EXPECT_NE(line->error.find("sign out"), std::string::npos) << line->error;
  EXPECT_EQ(account_activity(client), Activity::idle);
  EXPECT_FALSE(client.store().snapshot()->session.signed_in);
  EXPECT_FALSE(run(runtime_, client.cached_session(0s)));
  EXPECT_EQ(log_text(), "") << "a failed sign-out is not logged";
}

TEST_F(AccountTasksTest, ReopenDoesNothingWithoutASignInAndLogsItsFailure) {
  // An opener that works once (the sign-in's own) and then fails.
  auto script = root_ / "open-once";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\n[ -e \"" << (root_ / "opened").string() << "\" ] && exit 3\n: > \"" << (root_ / "opened").string()
        << "\"\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  auto client = client_with({script.string(), {}});
  auto idle = start(client);
  ASSERT_TRUE(idle.reopen.try_send({}));
  finish(idle);
  EXPECT_FALSE(std::filesystem::exists(root_ / "opened")) << "nothing to reopen";
  EXPECT_EQ(log_text(), "");

  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Login));
  ASSERT_TRUE(waiting_sign_in_page(client));
  // The sign-in's own opener has run once it left its mark.
  for (int i = 0; i < 2000 && !std::filesystem::exists(root_ / "opened"); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(r.reopen.try_send({}));
  // The reopen request is served while the sign-in waits; its failure reaches the log only.
  std::string expected = "Could not reopen browser sign-in: could not open the login page: ";
  for (int i = 0; i < 2000 && log_text().empty(); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(log_text().starts_with(expected)) << log_text();
  EXPECT_EQ(account_activity(client), Activity::signing_in);
  r.account_task.abort();
  r.reopen.reset();
  runtime_.block_on(r.account_task.join());
  runtime_.block_on(r.reopen_task.join());
}

// A run that ends while a sign-in waits for the browser frees the callback port and leaves the
// account area with the sign-in's failure, not "signing in".
TEST_F(AccountTasksTest, ASignInCutShortFreesItsPortAndEndsAsAFailure) {
  auto client = client_with({kFakeBrowser, {"--mode", "never"}});
  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Login));
  auto page = waiting_sign_in_page(client);
  ASSERT_TRUE(page);
  EXPECT_EQ(account_activity(client), Activity::signing_in);
  r.account_task.abort();
  EXPECT_TRUE(runtime_.block_on(r.account_task.join()).value().is_cancelled());
  EXPECT_EQ(account_line(client), StatusLine::failure(StatusKind::app_error, std::string(kInterruptedText)));
  EXPECT_EQ(account_activity(client), Activity::idle);

  EXPECT_TRUE(port_is_closed(callback_port(*page)));
  r.reopen.reset();
  runtime_.block_on(r.reopen_task.join());
}

// The whole sign-in as the service runs it: xdg-open starts the browser named by BROWSER, the
// refresh token goes to a private Secret Service, and sign-out removes both.
TEST_F(AccountTasksTest, SignsInThroughXdgOpenIntoTheSecretService) {
  desktop::testing::SecretServiceSession secrets;
  if (!secrets.ready()) GTEST_SKIP() << "no dbus-daemon and gnome-keyring-daemon";
  ::setenv("BROWSER", kFakeBrowser.c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ::unsetenv("DESKTOP_SESSION");
  // On a display, xdg-open hands the page to the desktop's browser before it reads BROWSER.
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  auto client = NorvaneClient::create(stand_in_.api_origin(), options()).value();
  auto r = start(client);
  ASSERT_TRUE(r.account.try_send(AccountCommand::Login));
  finish(r);
  ::unsetenv("BROWSER");
  ASSERT_EQ(account_line(client), StatusLine::of(StatusKind::upload_check_complete)) << log_text();
  EXPECT_EQ(client.store().snapshot()->session.signed_in->account, "user@example.com");
  EXPECT_TRUE(desktop::load_stored_refresh_token(client.api_origin().text()));

  auto out = start(client);
  ASSERT_TRUE(out.account.try_send(AccountCommand::Logout));
  finish(out);
  EXPECT_EQ(account_line(client), StatusLine::of(StatusKind::signed_out));
  EXPECT_FALSE(client.store().snapshot()->session.signed_in);
  auto stored = desktop::load_stored_refresh_token(client.api_origin().text());
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), desktop::DesktopError::Kind::not_logged_in);
  EXPECT_EQ(requests_to("/auth/logout"), 1u);
}

}  // namespace
}  // namespace norvane::macos
