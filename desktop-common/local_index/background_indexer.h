#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include "async/notify.h"
#include "async/oneshot.h"
#include "common-api/source_kind.h"
#include "common/result.h"
#include "desktop-common/discovery/discovery.h"
#include "desktop-common/local_index/local_index.h"

namespace norvane::desktop {

// What the background indexer tells its owner, in this order within a pass: `Started`,
// `Progress` {0, n}, then per chat `Chat` and `Progress`, then `Failed` (only for a failed pass)
// and `Finished`.
struct IndexingStarted {};
struct IndexingProgress {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
};
struct IndexingChat {
  ChatIndexOutcome result;
  std::string chat_id;
  common_api::SourceKind source = common_api::SourceKind::codex;
};
struct IndexingFailed {
  Error error;
};
struct IndexingFinished {
  bool turbo_was_on = false;
};
using IndexingEvent = std::variant<IndexingStarted, IndexingProgress, IndexingChat, IndexingFailed, IndexingFinished>;

struct BackgroundIndexerConfig {
  AccountSource account;
  std::filesystem::path home;
  std::filesystem::path state_path;
  LocalIndex local_index;
  // Called on the indexer thread, one event at a time.
  std::function<void(const IndexingEvent&)> on_event;
  // Finds each pass's chats; discovery under `home` when empty. It is handed the indexer's stop,
  // which it should heed between chats; what it returns after a stop is not used.
  std::function<Result<Discovery, DesktopError>(std::stop_token)> discover = {};
};

// Keeps the local index current: a thread "history-indexer" with its own single-threaded
// runtime runs a pass (discover, pick the account's index, index what changed, report), then
// waits for a wake-up or 60 seconds. Wake-ups during a pass cause one more pass. A stop takes
// effect within about one chat, and the stopped pass reports nothing more: no failure, no end.
// Dropping the handle stops the thread and joins it.
class BackgroundIndexer {
 public:
  static Result<BackgroundIndexer> start(BackgroundIndexerConfig config);
  BackgroundIndexer(BackgroundIndexer&&) noexcept = default;
  BackgroundIndexer& operator=(BackgroundIndexer&&) = delete;
  ~BackgroundIndexer();

  // Any thread: start another pass as soon as the current one (if any) ends.
  void wake() { wake_.notify_one(); }
  // The thread's result once it has ended: success after a stop, or the error that ended it.
  // Blocks the calling thread; call it off any runtime thread.
  Status wait();
  // Fires the stop trigger without waiting (once; later calls do nothing). Call it from one
  // thread, the one that also stops or drops the handle.
  void request_stop() {
    // The flag first: work cut short by the trigger then always finds the stop already marked.
    stop_source_.request_stop();
    if (stop_) (void)stop_.send();
  }
  // Stops the pass and then waits as `wait` does.
  Status stop_and_wait();
  // The base local index the indexer was started with; scans index into it too.
  const LocalIndex& local_index() const { return *local_index_; }

 private:
  BackgroundIndexer() = default;
  async::Notify wake_;
  // The stop as a flag the pass reads between chats, also while the thread is busy outside any
  // wait, and as a trigger that cancels what the pass waits for.
  std::stop_source stop_source_;
  async::OneshotSender<> stop_;
  std::shared_ptr<std::promise<Status>> done_;
  std::shared_future<Status> result_;
  std::unique_ptr<std::thread> thread_;
  std::optional<LocalIndex> local_index_;
};

// The pause between passes when nobody wakes the indexer.
inline constexpr std::chrono::seconds kIndexerIdleWait{60};
// A chat that changed while a pass read it is tried again this many times in all, this long
// apart, before the pass ends and leaves it to the next one.
inline constexpr std::size_t kDeferredRetries = 5;
inline constexpr std::chrono::milliseconds kDeferredRetryPause{500};
// How often a pass tries again to take the index lock for the guest import while the scan holds it.
inline constexpr std::chrono::milliseconds kGuestImportRetry{100};
// Chats that need reading are indexed side by side, up to this many at once and this many bytes of
// chat files (a larger chat goes alone): their documents are held together in memory.
inline constexpr std::size_t kIndexBatchChats = 8;
inline constexpr std::uint64_t kIndexBatchBytes = std::uint64_t{32} << 20;
// Chats per Turbo batch.
inline constexpr std::size_t kTurboBatch = 12;

// The next Turbo batch from `position`: the run of chats the receipts table knows, up to a
// batch, or else a batch of chats that need indexing.
struct TurboBatch {
  std::size_t size = 0;
  bool needs_indexing = false;
  friend bool operator==(const TurboBatch&, const TurboBatch&) = default;
};
TurboBatch plan_turbo_batch(const std::vector<LocalTrace>& chats, std::size_t position,
                            const IndexedReceipts& receipts);

}  // namespace norvane::desktop
