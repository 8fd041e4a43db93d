#include "macos/cleanup_tasks.h"

#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "async/select.h"
#include "async/task.h"

namespace norvane::macos {

namespace {

boost::asio::awaitable<void> preview_job(desktop::ApplicationStore store, CleanupPreviewRequest request) {
  if (!store.cleanup_preview_started(request.id)) co_return;
  // Let a newer request abort this job before the catalog is walked.
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
  auto preview = store.indexed_cleanup_preview(request.scope);
  store.cleanup_preview_if_current(request.id, desktop::CleanupUpdate::ready(preview.files, preview.bytes),
                                   request.scope, preview.chats);
}

void abort_all(std::vector<async::Task<void>>& jobs) {
  for (auto& job : jobs) job.abort();
  jobs.clear();
}

}  // namespace

boost::asio::awaitable<void> run_cleanup_previews(desktop::ApplicationStore store, CleanupPreviewSlot slot) {
  auto executor = co_await boost::asio::this_coro::executor;
  std::vector<async::Task<void>> jobs;
  for (;;) {
    // Finished jobs leave the set so it never grows.
    std::erase_if(jobs, [](const async::Task<void>& job) { return job.is_finished(); });
    bool changed = co_await slot.changed();
    if (!changed) break;
    auto request = *slot.borrow_and_update();
    if (!request) continue;
    abort_all(jobs);
    jobs.push_back(async::spawn(executor, preview_job(store, *request)));
  }
  abort_all(jobs);
}

}  // namespace norvane::macos
