/*
 * Keeps the parent's copy of the application snapshot and publishes each change through a watch
 * channel that subscribers read. accept handles one interface action: Quit and the four local
 * actions change the snapshot directly, while every other action is checked, given a sequence
 * number and a reserved slot on the worker request queue, applied optimistically and then sent.
 * apply_worker merges each worker snapshot, keeping the parts owned by families whose requests the
 * worker has not yet processed, and worker_failed clears all of that. A Locked guard serializes
 * these calls and poisons the store if an exception escapes while it is held; every later lock
 * then throws DispatcherPoisoned.
 */
#include "macos/dispatcher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "desktop-common/store/application_store.h"
#include "desktop-common/store/notification.h"
#include "desktop-common/store/page_records.h"

namespace norvane::macos {

using desktop::Activity;
using desktop::AppSnapshot;
using desktop::CleanupState;
using desktop::CleanupUpdate;
using desktop::Lifecycle;
using desktop::McpTarget;
using desktop::NotificationKind;
using desktop::PageState;
using desktop::StatusKind;
using desktop::StatusLine;

// Held through a shared_ptr by every copy of the store; the watch starts out holding the initial
// snapshot.
struct DispatcherStore::Shared {
  Shared(AppSnapshot initial, Clock now) : clock(std::move(now)) {
    auto [sender, receiver] = async::watch<AppSnapshot>(initial);
    watch = std::move(sender);
    state.snapshot = std::move(initial);
  }

  Clock clock;
  std::mutex mutex;
  bool poisoned = false;  // guarded by mutex
  DispatcherState state;  // guarded by mutex
  async::WatchSender<AppSnapshot> watch;
};

// The held lock: refuses a poisoned state, and poisons it when a failure escapes while held.
class DispatcherStore::Locked {
 public:
  // Records the count of exceptions in flight on entry, so the destructor can tell whether this
  // scope is being left by a throw.
  explicit Locked(Shared& shared) : shared_(shared), lock_(shared.mutex), uncaught_(std::uncaught_exceptions()) {
    // A throw here still destroys the already-built lock_, so the mutex is released.
    if (shared_.poisoned) throw DispatcherPoisoned();
  }
  ~Locked() {
    // A higher count means a failure is unwinding through a change that may be half applied. lock_
    // is destroyed after this body runs, so the flag is set while the mutex is still held.
    if (std::uncaught_exceptions() > uncaught_) shared_.poisoned = true;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  DispatcherState& state() { return shared_.state; }

  // Publishes the snapshot under the next revision when it differs from the last published one.
  void publish() {
    auto& snapshot = shared_.state.snapshot;
    // An unchanged snapshot sends nothing and keeps its revision; otherwise, for example, the last
    // published revision 7 is followed by revision 8.
    if (*shared_.watch.borrow() == snapshot) return;
    ++snapshot.revision;
    shared_.watch.send(std::make_shared<const AppSnapshot>(snapshot));
  }

  // Notification ids grow by one from last_notification_id, so parent and worker notifications
  // share a single numbering.
  void notify(NotificationKind kind, double published_at) {
    auto& state = shared_.state;
    desktop::push_notification(state.snapshot.notifications,
                               desktop::Notification{++state.last_notification_id, std::move(kind), published_at});
  }

  double now() const { return shared_.clock(); }

 private:
  Shared& shared_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_;
};

namespace {

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};

bool signed_in(const AppSnapshot& s) { return s.session.signed_in.has_value(); }

bool page_bounds_hold(std::uint64_t number, std::string_view query) {
  return number <= desktop::kMaxPageNumber && query.size() <= desktop::kMaxQueryBytes;
}

// The action's own checks: the refusal text of the first that fails.
std::optional<std::string_view> own_check(const AppSnapshot& s, const UiAction& action) {
  using R = std::optional<std::string_view>;
  auto needs_sign_in = [&]() -> R {
    if (!signed_in(s)) return refusal::kSignIn;
    return std::nullopt;
  };
  auto cleanup_idle = [&]() -> R {
    if (auto r = needs_sign_in()) return r;
    if (s.activities.cleanup != Activity::idle) return refusal::kCleanupBusy;
    return std::nullopt;
  };
  auto page = [&](std::uint64_t number, std::string_view query) -> R {
    if (!page_bounds_hold(number, query)) return refusal::kPageTooLarge;
    return std::nullopt;
  };
  return std::visit(
      Overloaded{
          [&](const Scan&) -> R {
            if (auto r = needs_sign_in()) return r;
            if (s.activities.scan != Activity::idle) return refusal::kScanRunning;
            return std::nullopt;
          },
          [&](const Login&) -> R {
            if (s.activities.account != Activity::idle) return refusal::kAccountBusy;
            return std::nullopt;
          },
          [&](const ReopenLogin&) -> R {
            if (s.activities.account != Activity::signing_in) return refusal::kNotSigningIn;
            return std::nullopt;
          },
          [&](const Logout&) -> R {
            if (auto r = needs_sign_in()) return r;
            if (s.activities.account != Activity::idle) return refusal::kAccountBusy;
            return std::nullopt;
          },
          [&](const CleanupPreview&) -> R { return cleanup_idle(); },
          [&](const Cleanup&) -> R { return cleanup_idle(); },
          [&](const CleanupPage& a) -> R {
            if (auto r = needs_sign_in()) return r;
            return page(a.number, a.query);
          },
          [&](const RestartSearchService&) -> R { return refusal::kSearchServiceRunning; },
          [&](const UploadAll&) -> R {
            if (auto r = needs_sign_in()) return r;
            if (s.preferences_pending != 0) return refusal::kPreferenceSaving;
            return std::nullopt;
          },
          [&](const InstallMcp& a) -> R {
            bool running = a.host == McpTarget::codex ? s.mcp_setup.codex : s.mcp_setup.claude_code;
            if (running) return refusal::kAgentSetupBusy;
            return std::nullopt;
          },
          [&](const SetTurboIndexing& a) -> R {
            // Only turning Turbo on needs local indexing to be active or failed; turning it off is
            // always allowed.
            if (a.enabled && s.local.kind != StatusKind::local_indexing &&
                s.local.kind != StatusKind::local_indexing_failed) {
              return refusal::kTurboUnavailable;
            }
            return std::nullopt;
          },
          [&](const ChatPage& a) -> R { return page(a.number, a.query); },
          [&](const ProjectPage& a) -> R { return page(a.number, a.query); },
          [&](const RelatedPage& a) -> R { return page(a.number, {}); },
          [&](const auto&) -> R { return std::nullopt; },  // open_chat; local actions never get here
      },
      static_cast<const UiAction::variant&>(action));
}

// The page size is always kPageSize, and request_id records the sequence of the request that
// caused the load.
PageState loading_page(std::uint64_t number, std::string query, std::uint64_t total, std::uint64_t sequence) {
  PageState page;
  page.number = number;
  page.size = desktop::kPageSize;
  page.total = total;
  page.loading = true;
  page.request_id = sequence;
  page.query = std::move(query);
  return page;
}

// Searches the chat list, then the search results, then the current selection; with no match the
// selection becomes empty.
std::optional<desktop::ChatEntry> find_chat(const AppSnapshot& s, const std::string& id) {
  for (const auto& row : s.chats) {
    if (row.id == id) return row;
  }
  for (const auto& row : s.search_results) {
    if (row.chat.id == id) return row.chat;
  }
  if (s.selected_chat && s.selected_chat->id == id) return s.selected_chat;
  return std::nullopt;
}

// What the interface sees at once, before the worker answers.
void apply_optimistic(AppSnapshot& s, UiAction& action, std::uint64_t sequence) {
  std::visit(Overloaded{
                 [&](Scan&) {
                   s.activities.scan = Activity::scanning;
                   s.upload = StatusLine::of(StatusKind::updating_chats);
                 },
                 [&](Login&) {
                   s.activities.account = Activity::signing_in;
                   s.account_status = StatusLine::of(StatusKind::updating_chats);
                 },
                 [&](Logout&) {
                   s.activities.account = Activity::signing_out;
                   s.account_status = StatusLine::of(StatusKind::signing_out);
                 },
                 [&](CleanupPreview&) {
                   s.activities.cleanup = Activity::cleaning_up;
                   s.cleanup = CleanupUpdate::checking();
                 },
                 [&](Cleanup&) {
                   s.activities.cleanup = Activity::cleaning_up;
                   // With a ready preview its file and byte counts are shown; otherwise the page
                   // total is shown with zero bytes.
                   s.cleanup = s.cleanup.state == CleanupState::ready
                                   ? CleanupUpdate::removing(s.cleanup.files, s.cleanup.bytes)
                                   : CleanupUpdate::removing(s.cleanup_page.total, 0);
                 },
                 [&](CleanupPage& a) {
                   s.cleanup_page = loading_page(a.number, a.query, s.cleanup_page.total, sequence);
                   s.cleanup_chats.clear();
                 },
                 [&](UploadAll&) { s.preferences_pending = 1; },
                 [&](InstallMcp& a) {
                   (a.host == McpTarget::codex ? s.mcp_setup.codex : s.mcp_setup.claude_code) = true;
                   s.activities.setup = Activity::installing_mcp;
                   s.setup_status = StatusLine::connecting_agent(a.host);
                 },
                 [&](SetTurboIndexing& a) {
                   s.turbo.enabled = a.enabled;
                   if (!a.enabled) {
                     s.turbo.cpu_percent = 0;
                     s.turbo.memory_bytes = 0;
                   }
                 },
                 [&](ChatPage& a) {
                   const auto& current = s.chat_page;
                   // The known total is kept only when the query, filter and project all match.
                   // Moving to page 2 of the same search keeps a total of 120; any new query
                   // starts the total at 0.
                   bool same = a.query == current.query && a.filter == current.filter &&
                               a.project_id == current.project_id;
                   auto page = loading_page(a.number, a.query, same ? current.total : 0, sequence);
                   page.filter = a.filter;
                   page.project_id = a.project_id;
                   s.chat_page = std::move(page);
                   s.chats.clear();
                   s.search_results.clear();
                   s.search_notices.clear();
                 },
                 [&](ProjectPage& a) {
                   // The total is kept only when the query is unchanged.
                   auto total = a.query == s.project_page.query ? s.project_page.total : 0;
                   s.project_page = loading_page(a.number, a.query, total, sequence);
                   s.projects.clear();
                 },
                 [&](OpenChat& a) {
                   s.selected_chat = find_chat(s, a.id);
                   s.related = desktop::RelatedChats{};
                 },
                 [&](auto&) {},  // reopen_login, restart_search_service, related_page: nothing shown
             },
             static_cast<UiAction::variant&>(action));
}

// Moves the parts a family in flight owns from the parent's copy into the worker's snapshot.
void keep_parts(AppSnapshot& incoming, AppSnapshot& previous, ActionFamily family) {
  switch (family) {
    case ActionFamily::agent_setup_codex:
      incoming.mcp_setup.codex = previous.mcp_setup.codex;
      break;
    case ActionFamily::agent_setup_claude_code:
      incoming.mcp_setup.claude_code = previous.mcp_setup.claude_code;
      break;
    case ActionFamily::chat_page:
      incoming.chat_page = std::move(previous.chat_page);
      incoming.chats = std::move(previous.chats);
      incoming.search_results = std::move(previous.search_results);
      incoming.search_notices = std::move(previous.search_notices);
      break;
    case ActionFamily::project_page:
      incoming.project_page = std::move(previous.project_page);
      incoming.projects = std::move(previous.projects);
      break;
    case ActionFamily::chat_detail:
      incoming.selected_chat = std::move(previous.selected_chat);
      break;
    case ActionFamily::account:
      incoming.activities.account = previous.activities.account;
      incoming.account_status = std::move(previous.account_status);
      break;
    case ActionFamily::scan:
      incoming.activities.scan = previous.activities.scan;
      incoming.upload = std::move(previous.upload);
      break;
    case ActionFamily::cleanup:
      incoming.activities.cleanup = previous.activities.cleanup;
      incoming.cleanup = std::move(previous.cleanup);
      incoming.cleanup_chats = std::move(previous.cleanup_chats);
      incoming.cleanup_page = std::move(previous.cleanup_page);
      incoming.cleanup_scope = previous.cleanup_scope;
      break;
    case ActionFamily::preferences:
      incoming.preferences_pending = previous.preferences_pending;
      break;
    case ActionFamily::search_service:
      incoming.local = std::move(previous.local);
      break;
  }
}

// A worker snapshot with more rows than one page, or more notifications than kMaxNotifications, is
// not merged; apply_worker treats it as a worker failure instead.
bool within_limits(const AppSnapshot& s) {
  auto rows = desktop::kPageSize;
  return s.chats.size() <= rows && s.search_results.size() <= rows && s.projects.size() <= rows &&
         s.related.chats.size() <= rows && s.cleanup_chats.size() <= rows &&
         s.notifications.size() <= desktop::kMaxNotifications;
}

// These are handled by the parent alone and never reach the worker.
bool is_local(const UiAction& action) {
  return std::holds_alternative<PublishNotification>(action) || std::holds_alternative<DismissNotification>(action) ||
         std::holds_alternative<CheckForUpdates>(action) || std::holds_alternative<UpdaterStatus>(action);
}

}  // namespace

// Actions with no family, such as ReopenLogin, SetTurboIndexing, Quit and the local ones, get
// nullopt and are never tracked in in_flight.
std::optional<ActionFamily> action_family(const UiAction& action) {
  using F = std::optional<ActionFamily>;
  return std::visit(Overloaded{
                        [](const InstallMcp& a) -> F {
                          return a.host == McpTarget::codex ? ActionFamily::agent_setup_codex
                                                            : ActionFamily::agent_setup_claude_code;
                        },
                        [](const ChatPage&) -> F { return ActionFamily::chat_page; },
                        [](const ProjectPage&) -> F { return ActionFamily::project_page; },
                        [](const RelatedPage&) -> F { return ActionFamily::chat_detail; },
                        [](const OpenChat&) -> F { return ActionFamily::chat_detail; },
                        [](const Login&) -> F { return ActionFamily::account; },
                        [](const Logout&) -> F { return ActionFamily::account; },
                        [](const Scan&) -> F { return ActionFamily::scan; },
                        [](const CleanupPreview&) -> F { return ActionFamily::cleanup; },
                        [](const Cleanup&) -> F { return ActionFamily::cleanup; },
                        [](const CleanupPage&) -> F { return ActionFamily::cleanup; },
                        [](const UploadAll&) -> F { return ActionFamily::preferences; },
                        [](const RestartSearchService&) -> F { return ActionFamily::search_service; },
                        [](const auto&) -> F { return std::nullopt; },
                    },
                    static_cast<const UiAction::variant&>(action));
}

DispatcherStore DispatcherStore::create(Clock clock) {
  // The default clock stamps notifications from the system clock.
  if (!clock) clock = [] { return desktop::notification_time(std::chrono::system_clock::now()); };
  return DispatcherStore(std::make_shared<Shared>(AppSnapshot::initial(), std::move(clock)));
}

// Returns true only for Quit. Every other action, whether applied, refused or sent, returns false.
bool DispatcherStore::accept(UiAction action, RequestSender& requests) {
  Locked locked(*shared_);
  auto& state = locked.state();
  auto& s = state.snapshot;

  // Quit is applied even when the worker is dead or the lifecycle is not regular.
  if (std::holds_alternative<Quit>(action)) {
    s.lifecycle = Lifecycle::quitting;
    locked.publish();
    return true;
  }

  if (is_local(action)) {
    if (auto* a = std::get_if<PublishNotification>(&action)) {
      locked.notify(std::move(a->notification), locked.now());
    } else if (auto* a = std::get_if<DismissNotification>(&action)) {
      std::erase_if(s.notifications, [&](const desktop::Notification& n) { return n.id == a->id; });
    } else if (std::holds_alternative<CheckForUpdates>(action)) {
      // A new check starts only when none is pending. For example, request_id 3 equal to
      // completed_id 3 becomes request_id 4.
      if (s.lifecycle == Lifecycle::regular && s.updater.available && s.updater.request_id == s.updater.completed_id) {
        ++s.updater.request_id;
      }
    } else if (auto* a = std::get_if<UpdaterStatus>(&action)) {
      // A report is applied only when its id lies between the last completed id and the last
      // requested id; stale or unrequested reports are dropped.
      if (s.updater.completed_id <= a->completed_id && a->completed_id <= s.updater.request_id) {
        s.updater.available = a->available;
        s.updater.completed_id = a->completed_id;
      }
    }
    locked.publish();
    return false;
  }

  auto family = action_family(action);
  bool restart = std::holds_alternative<RestartSearchService>(action);
  // The general refusals come first, in order: dead worker, restart already starting, lifecycle
  // not regular, then a stopped search service, which lets only a restart through.
  auto refused = [&]() -> std::optional<std::string_view> {
    if (!state.worker_alive) return refusal::kWorkerFailed;
    if (restart && state.in_flight.contains(ActionFamily::search_service)) return refusal::kSearchServiceStarting;
    if (s.lifecycle != Lifecycle::regular) return refusal::kNotReady;
    if (s.local.kind == StatusKind::search_service_stopped) {
      if (restart) return std::nullopt;
      return refusal::kSearchServiceStopped;
    }
    return own_check(s, action);
  }();

  std::optional<async::Permit<WorkerRequest>> permit;
  if (!refused) {
    // The slot is reserved before anything changes, so a full queue refuses the action without any
    // optimistic change.
    auto reserved = requests.try_reserve();
    if (reserved) {
      permit.emplace(std::move(*reserved));
    } else {
      refused = refusal::kBusy;
    }
  }
  if (refused) {
    locked.notify(NotificationKind::action_failed(std::string(*refused)), locked.now());
    locked.publish();
    return false;
  }

  // Only accepted actions take a sequence number. in_flight keeps the latest sequence for each
  // family, replacing an older one.
  auto sequence = ++state.sequence;
  if (family) state.in_flight[*family] = sequence;
  apply_optimistic(s, action, sequence);
  locked.publish();
  permit->send(WorkerRequest{sequence, std::move(action)});
  locked.publish();
  return false;
}

void DispatcherStore::apply_worker(WorkerUpdate update) {
  // Checked before locking, because worker_failed takes the same non-recursive mutex itself.
  if (!within_limits(update.snapshot)) {
    worker_failed(std::string(kOversizedSnapshot));
    return;
  }
  Locked locked(*shared_);
  auto& state = locked.state();
  auto& incoming = update.snapshot;
  // Ignores updates after a failure, and updates whose processed count or revision is older than
  // one already merged.
  if (!state.worker_alive || update.processed < state.processed ||
      (state.worker_revision && incoming.revision < *state.worker_revision)) {
    return;
  }
  state.processed = update.processed;
  state.worker_revision = incoming.revision;
  // Families whose latest sequence is at or below processed have been answered. With in_flight
  // {scan: 5, chat_page: 7} and processed 6, scan is removed and chat_page stays.
  std::erase_if(state.in_flight, [&](const auto& entry) { return entry.second <= state.processed; });

  // The parent's copy is replaced whole, so its parts move rather than copy.
  AppSnapshot previous = std::move(state.snapshot);
  // Fields owned by the parent: the instance id, the revision counter that publish advances, the
  // updater state, and a quitting lifecycle, which always stays set.
  incoming.instance_id = std::move(previous.instance_id);
  incoming.revision = previous.revision;
  incoming.updater = previous.updater;
  if (previous.lifecycle == Lifecycle::quitting) incoming.lifecycle = Lifecycle::quitting;
  for (const auto& [family, sequence] : state.in_flight) keep_parts(incoming, previous, family);

  // Worker notifications are renumbered under the parent's ids. last_worker_notification skips
  // those taken from earlier snapshots: having taken ids 1 to 3, a snapshot carrying 2 to 5 adds
  // only 4 and 5.
  auto worker_notifications = std::move(incoming.notifications);
  incoming.notifications = std::move(previous.notifications);
  state.snapshot = std::move(incoming);
  for (auto& notification : worker_notifications) {
    if (notification.id <= state.last_worker_notification) continue;
    state.last_worker_notification = notification.id;
    locked.notify(std::move(notification.kind), notification.published_at);
  }
  locked.publish();
}

// There is no way back from this: accept refuses every later worker action with kWorkerFailed. A
// lifecycle still at starting is moved to regular so it does not remain there.
void DispatcherStore::worker_failed(std::string text) {
  Locked locked(*shared_);
  auto& state = locked.state();
  auto& s = state.snapshot;
  state.in_flight.clear();
  state.worker_alive = false;
  if (s.lifecycle == Lifecycle::starting) s.lifecycle = Lifecycle::regular;
  s.local = StatusLine::failure(StatusKind::local_unavailable, std::move(text));
  s.activities = desktop::Activities{};
  s.mcp_setup = desktop::McpSetup{};
  s.preferences_pending = 0;
  s.chat_page.loading = false;
  s.project_page.loading = false;
  s.cleanup = CleanupUpdate::idle();
  locked.publish();
}

// subscribe and snapshot read only the watch and never take the lock, so they keep working after
// the store is poisoned.
async::WatchReceiver<AppSnapshot> DispatcherStore::subscribe() const { return shared_->watch.subscribe(); }

std::shared_ptr<const AppSnapshot> DispatcherStore::snapshot() const { return shared_->watch.borrow(); }

// Returns a copy taken under the lock; it throws DispatcherPoisoned once the store is poisoned.
DispatcherState DispatcherStore::state() const {
  Locked locked(*shared_);
  return locked.state();
}

}  // namespace norvane::macos
