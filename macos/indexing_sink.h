#pragma once

#include <filesystem>
#include <functional>
#include <variant>

#include "async/channel.h"
#include "desktop-common/local_index/background_indexer.h"

// What the runtime does with the background indexer's events: failures go to the diagnostic log,
// and a pass that ended Turbo asks the command loop for a restart with the normal limits.
namespace norvane::macos {

// The restart request queue's item; the queue holds one.
using RestartRequest = std::monostate;

// Called on the indexer thread; never blocks.
std::function<void(const desktop::IndexingEvent&)> indexing_event_sink(std::filesystem::path log,
                                                                       async::Sender<RestartRequest> restart);

}  // namespace norvane::macos
