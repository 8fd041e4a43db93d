#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "common-api/online_records.h"
#include "common/error.h"
#include "common/result.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/model/local_index_report.h"
#include "desktop-common/model/local_trace.h"
#include "desktop-common/state/automation_settings.h"
#include "desktop-common/store/application_store.h"

// The scan: one run that finds the agents' chat files, brings the local state file up to date
// and bound to the known account, then indexes the chats locally and backs them up at the same
// time. The on-demand counterpart of the background indexer.
namespace norvane::desktop {

// The worker runs without a local index.
struct NoLocalIndex {
  friend bool operator==(const NoLocalIndex&, const NoLocalIndex&) = default;
};

// The indexing half's outcome: no local index, its error, or its report summed over all chats
// (`observation` absent, `unchanged` false).
using LocalScanOutcome = std::variant<NoLocalIndex, Error, LocalIndexReport>;

struct ScanReport {
  LocalScanOutcome local;
  BackupOutcome backup;
};

// Loads the automation settings beside the state file and scans with them, for no chat in
// particular. A settings file that cannot be read ends the scan before anything else.
boost::asio::awaitable<Result<ScanReport, DesktopError>> scan_once_with_progress(
    NorvaneClient client, std::filesystem::path home, std::filesystem::path state_path,
    std::optional<LocalIndex> local_index);

// The scan with given settings. With `requested`, the scan fails unless discovery found that
// chat's file. Errors of the preparation end the scan; errors of either half end up in the
// report, and neither stops the other.
boost::asio::awaitable<Result<ScanReport, DesktopError>> scan_with_settings(
    NorvaneClient client, std::filesystem::path home, std::filesystem::path state_path,
    std::optional<LocalIndex> local_index, AutomationSettings settings, std::optional<common_api::ChatRef> requested);

// Indexes `traces` one at a time in their order and hands each outcome to the store. Gives the
// summed report, or the first chat's error. A busy index lock counts as deferred (changing).
boost::asio::awaitable<Result<LocalIndexReport>> index_traces_with_store(LocalIndex index, ApplicationStore store,
                                                                         std::vector<LocalTrace> traces,
                                                                         std::uint64_t generation);

// The index of the client's current account (or the guest's), with the account generation it
// belongs to.
boost::asio::awaitable<Result<std::pair<LocalIndex, std::uint64_t>>> index_for_client(
    LocalIndex base, NorvaneClient client, std::filesystem::path state_path);

inline constexpr std::string_view kRequestedChatMissing = "requested chat has no local source file";

}  // namespace norvane::desktop
