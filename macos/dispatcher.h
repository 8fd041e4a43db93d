#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "async/channel.h"
#include "async/watch.h"
#include "desktop-common/store/app_snapshot.h"
#include "macos/protocol.h"
#include "macos/ui_action.h"

// The parent's optimistic copy of the application snapshot and the gate between the interface
// and the worker: interface actions are refused or admitted here, worker updates merged here.
namespace norvane::macos {

// Requests queued for the worker and not yet written; a full queue refuses new actions.
inline constexpr std::size_t kRequestQueueCapacity = 64;

using RequestSender = async::Sender<WorkerRequest>;
using RequestReceiver = async::Receiver<WorkerRequest>;

// Which parts of the snapshot stay the parent's while an action of the family is in flight. The
// declaration order is the order in which kept parts are applied.
enum class ActionFamily : std::uint8_t {
  agent_setup_codex,
  agent_setup_claude_code,
  chat_page,
  project_page,
  chat_detail,
  account,
  scan,
  cleanup,
  preferences,
  search_service,
};

// The family of an action, or none for actions that leave no parent-owned parts.
std::optional<ActionFamily> action_family(const UiAction& action);

// Raised by every operation once a failure escaped while the lock was held: the copy may be
// half changed.
class DispatcherPoisoned : public std::runtime_error {
 public:
  DispatcherPoisoned() : std::runtime_error("dispatcher state poisoned") {}
};

struct DispatcherState {
  std::optional<std::uint64_t> worker_revision;  // of the last worker snapshot merged
  desktop::AppSnapshot snapshot;                 // revision: the parent's own counter
  std::uint64_t sequence = 0;                    // the last number given to an admitted action
  std::uint64_t processed = 0;                   // the worker's last merged `processed`
  std::uint64_t last_worker_notification = 0;
  std::uint64_t last_notification_id = 0;
  // Per family, the newest admitted action the worker has not reported processed.
  std::map<ActionFamily, std::uint64_t> in_flight;
  bool worker_alive = true;
};

// A cheap handle: copies share one state. Every operation holds one mutex for its whole length
// and never waits on anything else; the published snapshot is read without that mutex.
class DispatcherStore {
 public:
  // Seconds since 1970 for new notifications; the default reads the wall clock.
  using Clock = std::function<double()>;

  static DispatcherStore create(Clock clock = {});

  // Refuses or admits one interface action; admitted ones go into `requests` in sequence order.
  // True when the action was `quit`, after which the caller stops reading.
  bool accept(UiAction action, RequestSender& requests);
  // Merges one worker update; updates that go backwards or arrive after a failure are dropped.
  void apply_worker(WorkerUpdate update);
  // Turns the copy into the final error state the interface shows until the user quits.
  void worker_failed(std::string text);

  // A receiver that counts the current snapshot as seen.
  async::WatchReceiver<desktop::AppSnapshot> subscribe() const;
  std::shared_ptr<const desktop::AppSnapshot> snapshot() const;
  // A copy of the whole state, for inspection.
  DispatcherState state() const;

 private:
  struct Shared;
  class Locked;

  explicit DispatcherStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::shared_ptr<Shared> shared_;
};

// The refusal texts, in the order their checks run.
namespace refusal {
inline constexpr std::string_view kWorkerFailed = "Norvane had an error. Quit and reopen the app.";
inline constexpr std::string_view kSearchServiceStarting = "The search service is already starting";
inline constexpr std::string_view kNotReady = "Norvane is not ready for this action yet";
inline constexpr std::string_view kSearchServiceStopped = "Restart the search service before using this action";
inline constexpr std::string_view kSignIn = "Sign in to use this action";
inline constexpr std::string_view kScanRunning = "A scan is already in progress";
inline constexpr std::string_view kAccountBusy = "Account action already in progress";
inline constexpr std::string_view kNotSigningIn = "Sign-in is not in progress";
inline constexpr std::string_view kCleanupBusy = "Cleanup is already in progress";
inline constexpr std::string_view kPreferenceSaving = "Your choice is already being saved";
inline constexpr std::string_view kAgentSetupBusy = "This agent connection is already in progress";
inline constexpr std::string_view kTurboUnavailable = "Turbo is available while chats are being indexed";
inline constexpr std::string_view kPageTooLarge = "Page or search text is too large";
inline constexpr std::string_view kSearchServiceRunning = "The search service is already running";
inline constexpr std::string_view kBusy = "Norvane is busy. Try this action again.";
}  // namespace refusal

inline constexpr std::string_view kOversizedSnapshot = "The worker sent an oversized application snapshot";

}  // namespace norvane::macos
