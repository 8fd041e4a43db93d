#include "macos/account_tasks.h"

#include <string>

#include "macos/command_failure.h"
#include "macos/diagnostic_log.h"
#include "macos/routing.h"

namespace norvane::macos {

namespace {

using desktop::Activity;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::StatusSlot;

// Ends a command that the end of the run cut short with its family's failure. Disarmed once the
// command reported its own end.
class UnfinishedCommand {
 public:
  UnfinishedCommand(desktop::ApplicationStore& store, AppCommand command) : store_(store), command_(std::move(command)) {}
  UnfinishedCommand(const UnfinishedCommand&) = delete;
  UnfinishedCommand& operator=(const UnfinishedCommand&) = delete;
  ~UnfinishedCommand() {
    if (armed_) report_command_failure(store_, command_, std::string(kInterruptedText));
  }
  void finished() { armed_ = false; }

 private:
  desktop::ApplicationStore& store_;
  AppCommand command_;
  bool armed_ = true;
};

boost::asio::awaitable<void> sign_in(const desktop::NorvaneClient& client, const std::filesystem::path& log,
                                     desktop::ApplicationStore& store, ScanRequestSender& scans) {
  UnfinishedCommand unfinished(store, AppCommand{AppCommand::Login{}});
  store.status(StatusSlot::account, StatusLine::of(StatusKind::updating_chats), Activity::signing_in);
  auto signed_in = co_await client.login();
  unfinished.finished();
  if (!signed_in) {
    report_error(store, log, StatusSlot::account, signed_in.error());
    co_return;
  }
  store.status(StatusSlot::account, StatusLine::of(StatusKind::upload_check_complete), Activity::idle);
  // A scan already queued covers the new account too.
  (void)scans.try_send(std::monostate{});
}

boost::asio::awaitable<void> sign_out(const desktop::NorvaneClient& client, desktop::ApplicationStore& store) {
  UnfinishedCommand unfinished(store, AppCommand{AppCommand::Logout{}});
  store.status(StatusSlot::account, StatusLine::of(StatusKind::signing_out), Activity::signing_out);
  auto signed_out = co_await client.logout();
  unfinished.finished();
  if (!signed_out) {
    store.status(StatusSlot::account, StatusLine::failure(StatusKind::sign_out_failed, signed_out.error().display()),
                 Activity::idle);
    co_return;
  }
  store.status(StatusSlot::account, StatusLine::of(StatusKind::signed_out), Activity::idle);
}

}  // namespace

void report_error(desktop::ApplicationStore& store, const std::filesystem::path& log, StatusSlot area,
                  const desktop::DesktopError& error) {
  std::string text = error.display();
  (void)append_log(log, text);
  store.status(area, StatusLine::failure(StatusKind::app_error, std::move(text)), Activity::idle);
}

boost::asio::awaitable<void> run_account_commands(desktop::NorvaneClient client, std::filesystem::path log,
                                                  desktop::ApplicationStore store, ScanRequestSender scans,
                                                  AccountReceiver& commands) {
  while (auto command = co_await commands.recv()) {
    switch (*command) {
      case AccountCommand::Login: co_await sign_in(client, log, store, scans); break;
      case AccountCommand::Logout: co_await sign_out(client, store); break;
    }
  }
}

boost::asio::awaitable<void> run_reopen_commands(desktop::NorvaneClient client, std::filesystem::path log,
                                                 ReopenReceiver& requests) {
  while (co_await requests.recv()) {
    auto reopened = co_await client.reopen_login();
    if (!reopened) (void)append_log(log, "Could not reopen browser sign-in: " + reopened.error().display());
  }
}

}  // namespace norvane::macos
