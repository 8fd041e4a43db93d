/*
 * Runs cleanup previews and removals as coroutines over the store. run_preview_jobs watches a slot
 * that holds only the latest request and keeps at most one job alive, aborting the older one when
 * a new request arrives. Each job first checks its id with cleanup_preview_started, yields, then
 * publishes through cleanup_preview_if_current with that same id. Removals come from a separate
 * queue and run strictly one after another, reading their targets from the store.
 */
#include "macos/cleanup_tasks.h"

#include <string>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <spdlog/spdlog.h>

#include "async/select.h"
#include "async/task.h"
#include "async/yield.h"
#include "macos/diagnostic_log.h"

namespace norvane::macos {

namespace {

using desktop::Activity;
using desktop::CleanupUpdate;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::StatusSlot;

// Builds the preview from the store's indexed catalog alone, with no account lookup and no client
// call.
boost::asio::awaitable<void> catalog_preview_job(desktop::ApplicationStore store, CleanupPreviewRequest request) {
  // If the store refuses this id, the job ends without touching the preview state.
  if (!store.cleanup_preview_started(request.id)) co_return;
  co_await async::yield_now();  // a newer request may abort the job before it does the work
  auto preview = store.indexed_cleanup_preview(request.scope);
  store.cleanup_preview_if_current(request.id, CleanupUpdate::ready(preview.files, preview.bytes), request.scope,
                                   preview.chats);
}

boost::asio::awaitable<void> preview_job(BackgroundContext context, desktop::CleanupOptions options,
                                         CleanupPreviewRequest request) {
  desktop::ApplicationStore& store = context.store;
  if (!store.cleanup_preview_started(request.id)) co_return;
  co_await async::yield_now();  // a newer request may abort the job before it does the work
  // The backup account is looked up first; without it no preview can be computed.
  auto account = co_await context.client.backup_account();
  // A failed account lookup is turned into the preview's error type, so both kinds of failure
  // reach the single failed update below.
  auto preview = account ? desktop::cleanup_preview(context.paths.state, context.paths.home, *account, request.scope,
                                                    options)
                         : Result<desktop::CleanupPreview, desktop::DesktopError>(Unexpected(account.error()));
  if (!preview) {
    // A failed preview is published with an empty chat list.
    store.cleanup_preview_if_current(request.id, CleanupUpdate::failed(preview.error().display()), request.scope, {});
    co_return;
  }
  store.cleanup_preview_if_current(request.id, CleanupUpdate::ready(preview->files, preview->bytes), request.scope,
                                   preview->chats);
}

// Clearing the vector after aborting means it never holds handles of tasks that were already
// aborted.
void abort_all(std::vector<async::Task<void>>& jobs) {
  for (auto& job : jobs) job.abort();
  jobs.clear();
}

// One removal of the current preview's chats.
boost::asio::awaitable<void> remove_current_preview(BackgroundContext& context, const desktop::CleanupOptions& options) {
  desktop::ApplicationStore& store = context.store;
  // The removal is marked as started and the status switched to checking saved copies before the
  // targets are read, so the UI shows work in progress during the whole await.
  store.cleanup_removal_started();
  store.status(StatusSlot::cleanup, StatusLine::of(StatusKind::checking_saved_copies), Activity::cleaning_up);
  auto targets = store.cleanup_targets();
  auto report = co_await desktop::cleanup_selected(context.client, context.paths.state, context.paths.home,
                                                   std::move(targets), options);
  // On success the status goes back to idle first, and then the completed file and byte counts are
  // stored.
  if (report) {
    store.status(StatusSlot::cleanup, StatusLine::of(StatusKind::upload_check_complete), Activity::idle);
    store.cleanup(CleanupUpdate::completed(report->files, report->bytes));
    co_return;
  }
  // On failure the same text is appended to the log file (a logging error is ignored) and shown in
  // both the status line and the cleanup state.
  std::string text = report.error().display();
  (void)append_log(context.paths.log, text);
  store.status(StatusSlot::cleanup, StatusLine::failure(StatusKind::cleanup_failed, text), Activity::idle);
  store.cleanup(CleanupUpdate::failed(text));
}

// One job, whose failure (an exception, not an abort) is logged as it ends: nothing waits for
// the job's outcome.
boost::asio::awaitable<void> watched_job(CleanupPreviewJob job, CleanupPreviewRequest request) {
  std::string failure;
  try {
    co_await job(request);
    co_return;
  } catch (const boost::system::system_error& e) {
    // Aborts are rethrown so that a job cancelled by a newer request ends quietly instead of being
    // logged as a failure.
    if (e.code() == boost::asio::error::operation_aborted) throw;
    failure = e.what();
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown exception";
  }
  spdlog::error("norvane::service: cleanup preview worker stopped unexpectedly error={}", failure);
}

}  // namespace

boost::asio::awaitable<void> run_preview_jobs(CleanupPreviewSlot slot, CleanupPreviewJob job) {
  auto executor = co_await boost::asio::this_coro::executor;
  std::vector<async::Task<void>> jobs;
  for (;;) {
    // Finished jobs leave the set so it never grows.
    std::erase_if(jobs, [](const async::Task<void>& running) { return running.is_finished(); });
    // changed() returns false once the sender is gone, which ends the loop and aborts the last
    // job.
    bool changed = co_await slot.changed();
    if (!changed) break;
    // Only the newest value is read; requests replaced before this wake-up never get a job.
    auto request = *slot.borrow_and_update();
    // An empty slot, its initial value, starts nothing and leaves any running job alone.
    if (!request) continue;
    // Aborting before spawning keeps at most one job running at a time.
    abort_all(jobs);
    jobs.push_back(async::spawn(executor, watched_job(job, *request)));
  }
  abort_all(jobs);
}

// The jobs are named locals rather than temporaries of the co_await expression: g++ 12 frees
// such temporaries wrongly.
boost::asio::awaitable<void> run_cleanup_previews(BackgroundContext context, CleanupPreviewSlot slot,
                                                  desktop::CleanupOptions options) {
  // The lambda captures context and options by value, so every job receives its own copy.
  CleanupPreviewJob job = [context, options](CleanupPreviewRequest request) { return preview_job(context, options, request); };
  co_await run_preview_jobs(std::move(slot), job);
}

boost::asio::awaitable<void> run_cleanup_previews(desktop::ApplicationStore store, CleanupPreviewSlot slot) {
  CleanupPreviewJob job = [store](CleanupPreviewRequest request) { return catalog_preview_job(store, request); };
  co_await run_preview_jobs(std::move(slot), job);
}

boost::asio::awaitable<void> run_cleanup_commands(BackgroundContext context, CleanupQueue& queue,
                                                  desktop::CleanupOptions options) {
  for (;;) {
    // Named, not tested inside the co_await expression: g++ 12 mishandles such temporaries.
    std::optional<std::monostate> request = co_await queue.recv();
    if (!request) break;
    co_await remove_current_preview(context, options);
  }
}

}  // namespace norvane::macos
