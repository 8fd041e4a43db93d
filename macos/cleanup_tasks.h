#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "async/watch.h"
#include "desktop-common/application_store.h"
#include "desktop-common/cleanup_records.h"

// The cleanup preview task: computes what a cleanup scope would free, for the latest request only.
namespace norvane::macos {

struct CleanupPreviewRequest {
  std::uint64_t id = 0;  // from ApplicationStore::cleanup_preview_requested
  desktop::CleanupScope scope = desktop::CleanupScope::all;
};

// Each new request replaces the previous one in the slot.
using CleanupPreviewSlot = async::WatchReceiver<std::optional<CleanupPreviewRequest>>;

// Runs one job per request; a new request aborts the running job. Ends, aborting its job, when
// the slot's sender is gone.
boost::asio::awaitable<void> run_cleanup_previews(desktop::ApplicationStore store, CleanupPreviewSlot slot);

}  // namespace norvane::macos
