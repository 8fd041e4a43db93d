#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "async/channel.h"
#include "async/watch.h"
#include "desktop-common/cleanup/cleanup.h"
#include "desktop-common/store/application_store.h"
#include "desktop-common/store/cleanup_records.h"
#include "macos/background_context.h"

// The cleanup tasks: previews of what a cleanup scope would free, for the latest request only,
// and the removal of the current preview's files once each is proven to be online.
namespace norvane::macos {

struct CleanupPreviewRequest {
  std::uint64_t id = 0;  // from ApplicationStore::cleanup_preview_requested
  desktop::CleanupScope scope = desktop::CleanupScope::all;
};

// Each new request replaces the previous one in the slot.
using CleanupPreviewSlot = async::WatchReceiver<std::optional<CleanupPreviewRequest>>;
// Removal requests carry no value; the current preview says what to remove.
using CleanupQueue = async::Receiver<std::monostate>;

// Computes and installs the preview of one request.
using CleanupPreviewJob = std::function<boost::asio::awaitable<void>(CleanupPreviewRequest)>;

// The preview task around any job: one job per request, a new request aborting the running one;
// ends, aborting its job, when the slot's sender is gone. A job that fails by an exception is
// logged as an error.
boost::asio::awaitable<void> run_preview_jobs(CleanupPreviewSlot slot, CleanupPreviewJob job);

// Runs one job per request; a new request aborts the running job. Ends, aborting its job, when
// the slot's sender is gone. Each job computes the preview from the local state as the removal
// will judge it: eligible, unchanged since backed up, not open, not Claude Code's while it runs.
boost::asio::awaitable<void> run_cleanup_previews(BackgroundContext context, CleanupPreviewSlot slot,
                                                  desktop::CleanupOptions options = {});

// The same task with previews computed from the store's catalog alone, without asking which
// files are open: kept for callers that have no context yet.
boost::asio::awaitable<void> run_cleanup_previews(desktop::ApplicationStore store, CleanupPreviewSlot slot);

// Removes the current preview's files for each request of the queue, one at a time, reporting
// to the store's cleanup state and status line. Ends when the queue is closed.
boost::asio::awaitable<void> run_cleanup_commands(BackgroundContext context, CleanupQueue& queue,
                                                  desktop::CleanupOptions options = {});

}  // namespace norvane::macos
