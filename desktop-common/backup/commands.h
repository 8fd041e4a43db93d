#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "common/result.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/backup/scan.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/local_index/background_indexer.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/state/automation_settings.h"
#include "desktop-common/store/service_command.h"

// The one executor of the service commands that the scan and preference tasks run.
namespace norvane::desktop {

// The upload-all preference was written; the settings as saved.
struct PreferencesSaved {
  AutomationSettings settings;
};

// What a command that succeeded reports.
using ServiceReport = std::variant<ScanReport, PreferencesSaved>;

inline constexpr std::string_view kAbsolutePathsRequired = "service commands require absolute paths";

// Runs `command`: a scan (with the local index, when the worker has one) or the upload-all
// preference saved into the settings beside the state file and handed to the client's store.
boost::asio::awaitable<Result<ServiceReport, DesktopError>> execute_command_with_progress(
    ServiceCommand command, NorvaneClient client, std::filesystem::path home, std::filesystem::path state_path,
    std::optional<LocalIndex> local_index = std::nullopt);

// Runs `command` with the indexer's local index, then wakes the indexer whatever the outcome.
boost::asio::awaitable<Result<ServiceReport, DesktopError>> execute_with_progress(
    std::shared_ptr<BackgroundIndexer> indexer, ServiceCommand command, NorvaneClient client,
    std::filesystem::path home, std::filesystem::path state_path);

}  // namespace norvane::desktop
