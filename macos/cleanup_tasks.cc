#include "macos/cleanup_tasks.h"

#include <functional>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "async/select.h"
#include "async/task.h"
#include "macos/diagnostic_log.h"

namespace norvane::macos {

namespace {

using desktop::Activity;
using desktop::CleanupUpdate;
using desktop::StatusKind;
using desktop::StatusLine;
using desktop::StatusSlot;

using PreviewJob = std::function<boost::asio::awaitable<void>(CleanupPreviewRequest)>;

// Let a newer request abort a job before it does the work.
boost::asio::awaitable<void> yield_once() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

boost::asio::awaitable<void> catalog_preview_job(desktop::ApplicationStore store, CleanupPreviewRequest request) {
  if (!store.cleanup_preview_started(request.id)) co_return;
  co_await yield_once();
  auto preview = store.indexed_cleanup_preview(request.scope);
  store.cleanup_preview_if_current(request.id, CleanupUpdate::ready(preview.files, preview.bytes), request.scope,
                                   preview.chats);
}

boost::asio::awaitable<void> preview_job(BackgroundContext context, desktop::CleanupOptions options,
                                         CleanupPreviewRequest request) {
  desktop::ApplicationStore& store = context.store;
  if (!store.cleanup_preview_started(request.id)) co_return;
  co_await yield_once();
  auto account = co_await context.client.backup_account();
  auto preview = account ? desktop::cleanup_preview(context.paths.state, context.paths.home, *account, request.scope,
                                                    options)
                         : Result<desktop::CleanupPreview, desktop::DesktopError>(Unexpected(account.error()));
  if (!preview) {
    store.cleanup_preview_if_current(request.id, CleanupUpdate::failed(preview.error().display()), request.scope, {});
    co_return;
  }
  store.cleanup_preview_if_current(request.id, CleanupUpdate::ready(preview->files, preview->bytes), request.scope,
                                   preview->chats);
}

void abort_all(std::vector<async::Task<void>>& jobs) {
  for (auto& job : jobs) job.abort();
  jobs.clear();
}

boost::asio::awaitable<void> run_preview_jobs(CleanupPreviewSlot slot, PreviewJob job) {
  auto executor = co_await boost::asio::this_coro::executor;
  std::vector<async::Task<void>> jobs;
  for (;;) {
    // Finished jobs leave the set so it never grows.
    std::erase_if(jobs, [](const async::Task<void>& running) { return running.is_finished(); });
    bool changed = co_await slot.changed();
    if (!changed) break;
    auto request = *slot.borrow_and_update();
    if (!request) continue;
    abort_all(jobs);
    jobs.push_back(async::spawn(executor, job(*request)));
  }
  abort_all(jobs);
}

// One removal of the current preview's chats.
boost::asio::awaitable<void> remove_current_preview(BackgroundContext& context, const desktop::CleanupOptions& options) {
  desktop::ApplicationStore& store = context.store;
  store.cleanup_removal_started();
  store.status(StatusSlot::cleanup, StatusLine::of(StatusKind::checking_saved_copies), Activity::cleaning_up);
  auto targets = store.cleanup_targets();
  auto report = co_await desktop::cleanup_selected(context.client, context.paths.state, context.paths.home,
                                                   std::move(targets), options);
  if (report) {
    store.status(StatusSlot::cleanup, StatusLine::of(StatusKind::upload_check_complete), Activity::idle);
    store.cleanup(CleanupUpdate::completed(report->files, report->bytes));
    co_return;
  }
  std::string text = report.error().display();
  (void)append_log(context.paths.log, text);
  store.status(StatusSlot::cleanup, StatusLine::failure(StatusKind::cleanup_failed, text), Activity::idle);
  store.cleanup(CleanupUpdate::failed(text));
}

}  // namespace

boost::asio::awaitable<void> run_cleanup_previews(BackgroundContext context, CleanupPreviewSlot slot,
                                                  desktop::CleanupOptions options) {
  co_await run_preview_jobs(std::move(slot), [context = std::move(context), options = std::move(options)](
                                                 CleanupPreviewRequest request) {
    return preview_job(context, options, request);
  });
}

boost::asio::awaitable<void> run_cleanup_previews(desktop::ApplicationStore store, CleanupPreviewSlot slot) {
  co_await run_preview_jobs(std::move(slot),
                            [store](CleanupPreviewRequest request) { return catalog_preview_job(store, request); });
}

boost::asio::awaitable<void> run_cleanup_commands(BackgroundContext context, CleanupQueue queue,
                                                  desktop::CleanupOptions options) {
  while (co_await queue.recv()) co_await remove_current_preview(context, options);
}

}  // namespace norvane::macos
