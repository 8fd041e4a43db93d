#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/watch.h"
#include "common-api/identifiers.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/model/backup_summary.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/model/local_trace.h"
#include "desktop-common/state/automation_settings.h"
#include "desktop-common/state/desktop_state.h"
#include "desktop-common/store/app_snapshot.h"

// The backup run: every scan backs the chosen chat files up to the online service, oldest
// first and one at a time, skipping each file whose upload receipt still matches.
namespace norvane::desktop {

// One chat file read whole between two equal observations.
struct StableSnapshot {
  std::string bytes;
  FileObservation observation;  // the file as it was read
};

// The local state brought up to date for a run, and the chat files the backup choice keeps.
struct UploadCatalog {
  std::shared_ptr<const DesktopState> state;  // shared with other readers: copy it to change it
  BackupSummary counts;  // `total` and `not_selected` set
  bool saved = false;    // whether the state file was written
};

enum class UploadEnd { uploaded, disabled };

// Whether a snapshot has backing everything up in force: signed in with cloud backup.
bool upload_all_in_force(const AppSnapshot& snapshot);

// Reads `trace`'s file between two observations; nothing when the file changed meanwhile (or its
// length differs from the size observed).
Result<std::optional<StableSnapshot>, DesktopError> stable_snapshot(const LocalTrace& trace);

// Stable sort by modification time, oldest first; equal times keep their order.
void sort_oldest_first(std::vector<LocalTrace>& traces);

// Loads, reconciles and merges the local state, saves it when that changed it (or when it did
// not exist yet), and keeps in `traces` only the chats the backup choice selects.
Result<UploadCatalog, DesktopError> prepare_upload_catalog(std::vector<LocalTrace>& traces,
                                                           const std::filesystem::path& state_path,
                                                           const AutomationSettings& settings);

// Tells the store that the check of the selected files begins.
void begin_backup_check(const NorvaneClient& client, std::uint64_t generation, const BackupSummary& counts);

// Completes once backing everything up is no longer in force; never when the store's snapshots
// end.
boost::asio::awaitable<void> wait_until_upload_all_is_disabled(async::WatchReceiver<AppSnapshot> snapshots);

// Uploads one file. With `watch`, the upload is abandoned wherever it stands once cloud backup
// is switched off or the session ends: the outcome is then `disabled`.
boost::asio::awaitable<Result<UploadEnd, DesktopError>> upload_unless_disabled(std::string bytes,
                                                                               common_api::ContentHash hash,
                                                                               NorvaneClient client, LocalTrace trace,
                                                                               bool watch);

// The whole run, reported to the client's store as it goes. Receipts are written to the state
// file at most once a second, before an error and at the end: a receipt lost to a crash only
// costs one upload again.
boost::asio::awaitable<Result<BackupSummary, DesktopError>> sync_traces(NorvaneClient client,
                                                                        std::vector<LocalTrace> traces,
                                                                        std::filesystem::path state_path,
                                                                        AutomationSettings settings);

inline constexpr std::string_view kAccountChangedDuringUpload = "backup account changed during upload; retry backup";

}  // namespace norvane::desktop
