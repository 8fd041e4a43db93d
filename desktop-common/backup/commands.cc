/*
 * Runs one service command: a scan goes to scan_once_with_progress together with the optional
 * local index, and an upload-all switch is written into the automation settings beside the state
 * file on the file pool, then handed to the client's store. execute_with_progress wraps this for
 * the worker. It takes the indexer's local index before the command and wakes the indexer once the
 * command has ended.
 */
#include "desktop-common/backup/commands.h"

#include "desktop-common/on_file_pool.h"

namespace norvane::desktop {

namespace fs = std::filesystem;

boost::asio::awaitable<Result<ServiceReport, DesktopError>> execute_command_with_progress(
    ServiceCommand command, NorvaneClient client, fs::path home, fs::path state_path,
    std::optional<LocalIndex> local_index) {
  // Both paths are checked before any work starts, so a relative path never reaches discovery, the
  // state file or the settings file.
  if (!home.is_absolute() || !state_path.is_absolute()) {
    co_return Unexpected(DesktopError::invalid_state(std::string(kAbsolutePathsRequired)));
  }
  if (std::holds_alternative<ServiceCommand::Scan>(command.value)) {
    auto scanned = co_await scan_once_with_progress(client, std::move(home), std::move(state_path), std::move(local_index));
    if (!scanned) co_return Unexpected(std::move(scanned).error());
    co_return ServiceReport(std::move(scanned).value());
  }
  const bool enabled = std::get<ServiceCommand::UploadAll>(command.value).enabled;
  // Named, not a temporary of the co_await expression: g++ 12 frees such temporaries wrongly.
  auto update = [path = AutomationSettings::path_for_state(state_path), enabled] {
    return AutomationSettings::update(path, AutomationSettings::UploadAll{enabled});
  };
  auto saved = co_await on_file_pool(client.file_pool(), std::move(update));
  if (!saved) co_return Unexpected(std::move(saved).error());
  // The store hears of the new preference only after the settings file was written; a failed write
  // returns its error and leaves the store unchanged.
  client.store().preference_saved(*saved);
  co_return ServiceReport(PreferencesSaved{std::move(saved).value()});
}

boost::asio::awaitable<Result<ServiceReport, DesktopError>> execute_with_progress(
    std::shared_ptr<BackgroundIndexer> indexer, ServiceCommand command, NorvaneClient client, fs::path home,
    fs::path state_path) {
  std::optional<LocalIndex> local_index;
  // Without an indexer the optional stays empty, and the scan's indexing half then reports
  // NoLocalIndex instead of indexing.
  if (indexer) local_index = indexer->local_index();
  auto outcome = co_await execute_command_with_progress(std::move(command), std::move(client), std::move(home),
                                                        std::move(state_path), std::move(local_index));
  if (indexer) indexer->wake();
  co_return outcome;
}

}  // namespace norvane::desktop
