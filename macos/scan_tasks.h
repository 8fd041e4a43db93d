#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/channel.h"
#include "common/result.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/backup/commands.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/service_command.h"
#include "macos/background_context.h"
#include "macos/paths.h"

// The scan task and the preference task of a runtime run: each takes its queue one item at a
// time and reports only into the store.
namespace norvane::macos {

// One request for a scan; the queue holds one more behind the running scan, so a burst of
// requests collapses into at most one follow-up scan.
using ScanRequest = std::monostate;
inline constexpr std::size_t kScanQueueCapacity = 1;
using ScanSender = async::Sender<ScanRequest>;
using ScanReceiver = async::Receiver<ScanRequest>;

inline constexpr std::size_t kPreferenceQueueCapacity = 16;
using PreferenceSender = async::Sender<desktop::ServiceCommand>;
using PreferenceReceiver = async::Receiver<desktop::ServiceCommand>;

// Turns a scan's result into the upload line (applied only while `generation` is current),
// appends its error text to the diagnostic log and ends the scan activity.
void finish_scan(const Result<desktop::ServiceReport, desktop::DesktopError>& result, const Paths& paths,
                 desktop::ApplicationStore& store, std::uint64_t generation);

// Runs one scan per request, waking the background indexer after each; ends when the queue
// closes.
boost::asio::awaitable<void> run_scan_commands(BackgroundContext context, ScanReceiver& scans);

// Saves each preference command; turning upload-all on queues a scan (unless one is queued).
// Ends when the queue closes.
boost::asio::awaitable<void> run_preference_commands(desktop::NorvaneClient client, std::filesystem::path home,
                                                     std::filesystem::path state, desktop::ApplicationStore store,
                                                     ScanSender scans, PreferenceReceiver& preferences);

}  // namespace norvane::macos
