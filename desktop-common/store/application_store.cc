/*
 * Implements the store's locking, its change-and-publish step and its simpler mutators. Each
 * mutator passes a change to commit, which takes the mutex, applies the change, and calls
 * publish_locked to compile a snapshot and send it only when it differs. A failure escaping a
 * change marks the store poisoned, and later calls to lock refuse it. catalog_changed and
 * invalidate_cleanup_preview are steps run inside other changes, never on their own.
 */
#include "desktop-common/store/application_store.h"

#include <chrono>

#include "desktop-common/store/snapshot_compilation.h"

namespace norvane::desktop {
namespace {

// Status kinds that report a failure; the cleanup slot turns these into a failed cleanup state.
bool carries_error(StatusKind kind) {
  switch (kind) {
    case StatusKind::local_unavailable:
    case StatusKind::search_service_stopped:
    case StatusKind::local_indexing_failed:
    case StatusKind::local_index_failed:
    case StatusKind::sign_out_failed:
    case StatusKind::upload_failed:
    case StatusKind::agent_setup_failed:
    case StatusKind::app_error:
    case StatusKind::cleanup_failed: return true;
    default: return false;
  }
}

}  // namespace

ApplicationStore::Shared::Shared(StoreData starting) : data(std::move(starting)) {
  // The first receiver is dropped; each subscriber gets its own from subscribe.
  auto [sender, first_receiver] = async::watch(compile_snapshot(data));
  snapshots = std::move(sender);
}

ApplicationStore ApplicationStore::create() {
  return ApplicationStore(std::make_shared<Shared>(StoreData::starting()));
}

std::shared_ptr<const AppSnapshot> ApplicationStore::snapshot() const { return shared_->snapshots.borrow(); }

async::WatchReceiver<AppSnapshot> ApplicationStore::subscribe() const { return shared_->snapshots.subscribe(); }

// The poisoned flag is checked only after the mutex is held. If it throws, the unique_lock
// releases the mutex.
std::unique_lock<std::mutex> ApplicationStore::lock() const {
  std::unique_lock<std::mutex> held(shared_->mutex);
  if (shared_->poisoned) throw StorePoisoned();
  return held;
}

// The comparison runs before the revision is raised. With revision 7 published, a change that
// leaves the compiled snapshot equal keeps revision 7 and sends nothing; any difference sends
// revision 8.
void ApplicationStore::publish_locked() {
  StoreData& data = shared_->data;
  std::shared_ptr<const AppSnapshot> published = shared_->snapshots.borrow();
  AppSnapshot compiled = compile_snapshot(data);
  if (compiled == *published) return;
  ++data.revision;
  compiled.revision = data.revision;
  shared_->snapshots.send(std::make_shared<const AppSnapshot>(std::move(compiled)));
}

// Cached chat and project answers are dropped so the pages are answered again against the new
// catalog.
void catalog_changed(StoreData& data) {
  ++data.catalog_revision;
  data.chat_results.reset();
  data.project_results.reset();
  ApplicationStore::invalidate_cleanup_preview(data);
}

// Only a ready preview is dropped; idle, running or failed states are left as they are.
void ApplicationStore::invalidate_cleanup_preview(StoreData& data) {
  if (data.cleanup.state != CleanupState::ready) return;
  data.cleanup = CleanupUpdate::idle();
  data.cleanup_candidates.clear();
  data.cleanup_page_keys.clear();
  data.cleanup_request = PageRequest{};
  data.cleanup_total = 0;
}

// Quitting is final, and regular never falls back to starting. For example, starting after regular
// is ignored.
void ApplicationStore::lifecycle(Lifecycle value) {
  commit([&](StoreData& data) {
    if (data.lifecycle == Lifecycle::quitting) return;
    if (value == Lifecycle::starting && data.lifecycle == Lifecycle::regular) return;
    data.lifecycle = value;
  });
}

void ApplicationStore::fail(std::string error) {
  commit([&](StoreData& data) { data.app_error = std::move(error); });
}

// The cleanup slot stores no line. An error-kind line arriving while not cleaning up becomes a
// failed cleanup state. In the scan slot, any kind other than checking or progress clears the
// upload metrics.
void ApplicationStore::status(StatusSlot slot, StatusLine line, Activity activity) {
  commit([&](StoreData& data) {
    switch (slot) {
      case StatusSlot::account:
        data.activities.account = activity;
        data.account_status = std::move(line);
        break;
      case StatusSlot::scan:
        data.activities.scan = activity;
        if (line.kind != StatusKind::checking_backups && line.kind != StatusKind::upload_progress) {
          data.upload_metrics.reset();
          data.upload_checking = false;
        }
        data.upload_status = std::move(line);
        break;
      case StatusSlot::cleanup:
        data.activities.cleanup = activity;
        if (activity != Activity::cleaning_up && carries_error(line.kind)) {
          data.cleanup = CleanupUpdate::failed(line.error);
        }
        break;
      case StatusSlot::setup:
        data.activities.setup = activity;
        data.setup_status = std::move(line);
        break;
    }
  });
}

void ApplicationStore::notify(NotificationKind kind) {
  double published_at = notification_time(std::chrono::system_clock::now());
  commit([&](StoreData& data) {
    // The publish below raises the revision to this id: the entry always changes the snapshot.
    push_notification(data.notifications, Notification{data.revision + 1, std::move(kind), published_at});
  });
}

// An id that is not in the list removes nothing.
void ApplicationStore::dismiss_notification(std::uint64_t id) {
  commit([&](StoreData& data) {
    std::erase_if(data.notifications, [&](const Notification& n) { return n.id == id; });
  });
}

}  // namespace norvane::desktop
