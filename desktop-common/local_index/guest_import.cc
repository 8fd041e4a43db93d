// Bringing the history indexed while signed out into an account's index.

#include <spdlog/spdlog.h>

#include <mutex>

#include "desktop-common/local_index/local_index.h"
#include "desktop-common/local_index/local_index_shared.h"

namespace norvane::desktop {

boost::asio::awaitable<Result<LocalIndexReport>> LocalIndex::import_guest(bool ensure) const {
  if (is_guest()) co_return LocalIndexReport{};
  if (ensure) {
    std::lock_guard lock(shared_->guest_mutex);
    if (shared_->guest_imports.contains(owner_.bytes)) co_return LocalIndexReport{};
  }
  auto guest_catalog = with_owner(common_api::Uuid{}).shared_catalog();
  if (!guest_catalog) co_return Unexpected(guest_catalog.error());
  auto own_catalog = shared_catalog();
  if (!own_catalog) co_return Unexpected(own_catalog.error());
  std::vector<LocalTrace> traces;
  for (const auto& [key, record] : (*guest_catalog)->traces) {
    auto trace = original_trace(record);
    if (trace) {
      traces.push_back(std::move(trace).value());
      continue;
    }
    // A guest chat whose file is gone can never be imported; waiting for it would keep this
    // account from ever being ready.
    if (missing_original(trace.error())) {
      if (!(*own_catalog)->stored(record.source, record.chat_id)) {
        spdlog::warn("skipping guest chat {} in the import: {}", key, trace.error().chain());
      }
      continue;
    }
    co_return Unexpected(trace.error());
  }
  std::vector<std::string> paths;
  paths.reserve(traces.size());
  for (const LocalTrace& trace : traces) paths.push_back(trace.path);
  auto outcomes = co_await index_traces_detailed(std::move(traces), 2, 1);
  if (!outcomes) co_return Unexpected(outcomes.error());
  // A chat that cannot be read now (changing, or holding a record the model does not know) is
  // left to this owner's own indexing, which visits every chat on disk and reports it there;
  // waiting for it would keep the account from searching anything for as long as it lasts.
  LocalIndexReport summary;
  for (std::size_t i = 0; i < outcomes->size(); ++i) {
    const ChatIndexOutcome& outcome = (*outcomes)[i];
    if (!outcome) {
      spdlog::warn("guest chat {} left out of the import: {}", paths[i], outcome.error().chain());
      continue;
    }
    summary.checked += outcome->checked;
    summary.new_messages += outcome->new_messages;
    summary.existing_messages += outcome->existing_messages;
    summary.changing += outcome->changing;
  }
  std::lock_guard lock(shared_->guest_mutex);
  shared_->guest_imports.insert(owner_.bytes);
  co_return summary;
}

boost::asio::awaitable<Status> LocalIndex::ensure_guest_sources_imported() const {
  auto imported = co_await import_guest(true);
  if (!imported) co_return Unexpected(imported.error());
  co_return Status{};
}

boost::asio::awaitable<Result<LocalIndexReport>> LocalIndex::import_guest_sources() const {
  co_return co_await import_guest(false);
}

}  // namespace norvane::desktop
