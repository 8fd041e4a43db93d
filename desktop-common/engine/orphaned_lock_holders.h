#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/unique_fd.h"
#include "common/result.h"

namespace norvane::desktop {

// A process left holding a lock file by an owner that died, with a pidfd opened after it was
// checked, so that what is signalled is that process and never one that reused its id.
struct OrphanedHolder {
  pid_t pid = -1;
  async::UniqueFd pidfd;
};

// The processes that hold `lock_file` open, when every one of them was left holding it by an
// owner that died: it is ours (same user), has the file open only as its standard input (as a
// helper is handed its owner's locked descriptor), and the process that is now its parent does
// not have the file open. Empty when no holder can be seen, and when any holder is not such an
// orphan: a lock that a live owner holds stays its own, and so do its helpers.
Result<std::vector<OrphanedHolder>> orphaned_lock_holders(const std::filesystem::path& lock_file);

// Ends `holders`: each is asked to stop (SIGTERM, and SIGCONT for one that was stopped), and any
// still running after `grace` is killed (SIGKILL). Fails when one has not ended `bound` after the
// kill.
boost::asio::awaitable<Status> end_orphaned_holders(std::vector<OrphanedHolder> holders,
                                                    std::chrono::steady_clock::duration grace,
                                                    std::chrono::steady_clock::duration bound);

}  // namespace norvane::desktop
