/*
 * Ends a command that will not run by picking a status slot from its alternative. An UploadAll
 * service command marks the pending preference failed, and other service commands set the scan
 * slot. Login and logout set the account slot, cleanup sets the cleanup slot, and agent installs
 * finish that agent's setup. Every other alternative sets no status but still sends the
 * notification.
 */
#include "macos/command_failure.h"

#include "common/overloaded.h"

namespace norvane::macos {

void report_command_failure(desktop::ApplicationStore& store, const AppCommand& command, std::string text) {
  using desktop::Activity;
  using desktop::StatusKind;
  using desktop::StatusLine;
  using desktop::StatusSlot;
  // Builds a fresh failure line from `text` at each call; only one branch uses it per call.
  auto app_error = [&] { return StatusLine::failure(StatusKind::app_error, text); };
  std::visit(Overloaded{
                 [&](const AppCommand::Service& s) {
                   if (std::holds_alternative<desktop::ServiceCommand::UploadAll>(s.command.value)) {
                     store.preference_failed();
                   } else {
                     store.status(StatusSlot::scan, app_error(), Activity::idle);
                   }
                 },
                 [&](const AppCommand::Login&) { store.status(StatusSlot::account, app_error(), Activity::idle); },
                 [&](const AppCommand::Logout&) { store.status(StatusSlot::account, app_error(), Activity::idle); },
                 [&](const AppCommand::Cleanup&) { store.status(StatusSlot::cleanup, app_error(), Activity::idle); },
                 [&](const AppCommand::InstallMcp& m) {
                   // The agent's setup is ended through mcp_setup_finished, with a failure line
                   // naming that host.
                   store.mcp_setup_finished(m.host, StatusLine::agent_setup_failed(m.host, text));
                 },
                 [](const auto&) {},
             },
             command.value);
  // Sent for every command, including alternatives that set no status.
  store.notify(desktop::NotificationKind::action_failed(std::string(kCouldNotStartText)));
}

}  // namespace norvane::macos
