#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/channel.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/store/application_store.h"

// The account tasks of a runtime run: signing in through the browser and signing out, one at a
// time, and reopening the waiting sign-in page beside them.
namespace norvane::macos {

enum class AccountCommand : std::uint8_t { Login, Logout };

inline constexpr std::size_t kAccountQueueCapacity = 4;
inline constexpr std::size_t kReopenQueueCapacity = 4;

using AccountReceiver = async::Receiver<AccountCommand>;
// Requests without a value: the reopen queue, and the scan queue a sign-in asks a scan on.
using ReopenReceiver = async::Receiver<std::monostate>;
using ScanRequestSender = async::Sender<std::monostate>;

// Handles each account command until the queue closes. A sign-in queues a scan when it succeeds
// (none when one is already queued). A command cut short by the end of the run still ends with
// its family's failure, so the interface is never left signing in or out.
boost::asio::awaitable<void> run_account_commands(desktop::NorvaneClient client, std::filesystem::path log,
                                                  desktop::ApplicationStore store, ScanRequestSender scans,
                                                  AccountReceiver& commands);

// Opens the waiting sign-in page again for each request until the queue closes; a failure only
// goes to the diagnostic log.
boost::asio::awaitable<void> run_reopen_commands(desktop::NorvaneClient client, std::filesystem::path log,
                                                 ReopenReceiver& requests);

// Logs the error's message and shows it as app_error in `area`, with the activity idle.
void report_error(desktop::ApplicationStore& store, const std::filesystem::path& log, desktop::StatusSlot area,
                  const desktop::DesktopError& error);

}  // namespace norvane::macos
