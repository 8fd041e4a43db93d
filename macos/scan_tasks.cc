#include "macos/scan_tasks.h"

#include <variant>

#include "desktop-common/store/notification.h"
#include "desktop-common/store/status_line.h"
#include "macos/diagnostic_log.h"

namespace norvane::macos {

using desktop::DesktopError;
using desktop::ServiceReport;
using desktop::StatusKind;
using desktop::StatusLine;

void finish_scan(const Result<ServiceReport, DesktopError>& result, const Paths& paths,
                 desktop::ApplicationStore& store, std::uint64_t generation) {
  StatusLine line;
  std::string logged;
  if (!result) {
    logged = result.error().display();
    line = StatusLine::failure(StatusKind::upload_failed, logged);
  } else if (const auto* scan = std::get_if<desktop::ScanReport>(&*result)) {
    line = StatusLine::backup_result(scan->backup);
    if (desktop::payload_of(line.kind) == desktop::StatusPayload::error) logged = line.error;
  }
  // The log is a diagnostic aid: a line that cannot be written is dropped.
  if (!logged.empty()) (void)append_log(paths.log, logged);
  store.scan_finished(generation, std::move(line));
}

boost::asio::awaitable<void> run_scan_commands(BackgroundContext context, ScanReceiver& scans) {
  while (co_await scans.recv()) {
    const std::uint64_t generation = context.store.snapshot()->account_generation;
    context.store.status(desktop::StatusSlot::scan, StatusLine::of(StatusKind::updating_chats),
                         desktop::Activity::scanning);
    auto result = co_await desktop::execute_with_progress(context.indexer,
                                                          desktop::ServiceCommand{desktop::ServiceCommand::Scan{}},
                                                          context.client, context.paths.home, context.paths.state);
    finish_scan(result, context.paths, context.store, generation);
  }
}

boost::asio::awaitable<void> run_preference_commands(desktop::NorvaneClient client, std::filesystem::path home,
                                                     std::filesystem::path state, desktop::ApplicationStore store,
                                                     ScanSender scans, PreferenceReceiver& preferences) {
  while (auto command = co_await preferences.recv()) {
    const auto* upload = std::get_if<desktop::ServiceCommand::UploadAll>(&command->value);
    const bool turned_on = upload != nullptr && upload->enabled;
    auto result = co_await desktop::execute_command_with_progress(*command, client, home, state);
    if (result) {
      // A full queue already holds a scan, which backs up too.
      if (turned_on) (void)scans.try_send(ScanRequest{});
      continue;
    }
    store.preference_failed();
    store.notify(desktop::NotificationKind::preference_save_failed(result.error().display()));
  }
}

}  // namespace norvane::macos
