#include "desktop-common/backup/scan.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include "async/yield.h"
#include "desktop-common/backup/backup_run.h"
#include "desktop-common/discovery/discovery.h"
#include "desktop-common/on_file_pool.h"

namespace norvane::desktop {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kServiceTarget = "norvane_desktop_common::service";

// A chat's outcome as the store takes it: the report, or the error's outermost message.
IndexingOutcome for_store(const ChatIndexOutcome& outcome) {
  if (outcome) return *outcome;
  return outcome.error().message();
}

// The indexing half of a scan; reports into the store as it goes. While the background indexer's
// pass runs, the half leaves the chats to it: two passes would shut each other's chats out of the
// index lock and both report into the one local line. The scan task wakes the indexer after the
// scan, for a pass that also takes in what this scan found.
boost::asio::awaitable<LocalScanOutcome> index_half(NorvaneClient client, std::optional<LocalIndex> base,
                                                    fs::path state_path, std::shared_ptr<const std::vector<LocalTrace>> traces,
                                                    std::vector<std::string> skipped) {
  if (!base) co_return NoLocalIndex{};
  auto turn = base->try_pass_turn();
  if (!turn) co_return LocalIndexReport{};
  ApplicationStore store = client.store();
  store.indexing_started(traces->size());
  store.indexing_skipped(skipped);
  auto give_up = [&](Error error) -> LocalScanOutcome {
    store.indexing_failed(error.message());
    store.indexing_finished();
    return error;
  };
  auto chosen = co_await index_for_client(*base, client, state_path);
  if (!chosen) co_return give_up(std::move(chosen).error());
  const LocalIndex index = chosen->first;
  const std::uint64_t generation = chosen->second;

  // Lambdas are named, not temporaries of a co_await expression: g++ 12 frees those wrongly.
  auto reconcile = [index, traces] { return index.reconcile_discovery(*traces); };
  auto reconciled = co_await async::spawn_blocking(client.file_pool(), std::move(reconcile));
  // The pass the store was told of ends here too, else the local line would show it for good.
  if (!reconciled.ok()) co_return give_up(reconciled.error());
  if (!reconciled.value()) co_return give_up(reconciled.value().error());
  auto observe = [index, store, generation]() mutable { return index.observe_catalog(store, generation); };
  auto observed = co_await async::spawn_blocking(client.file_pool(), std::move(observe));
  if (!observed.ok()) co_return give_up(observed.error());
  if (!observed.value()) co_return give_up(observed.value().error().to_error());

  // A guest import that cannot finish now does not hold up the account's own chats; the next
  // scan tries again.
  auto imported = co_await index.import_guest_sources();
  if (!imported) {
    if (!index_busy(imported.error())) {
      spdlog::warn("{}: guest history import failed: {}", kServiceTarget, imported.error().chain());
    }
  } else if (imported->checked > 0) {
    spdlog::info("{}: guest history imported into account index revisions={} new_messages={}", kServiceTarget,
                 imported->checked, imported->new_messages);
  }

  auto indexed = co_await index_traces_with_store(index, store, *traces, generation);
  // Catalog saves are coalesced during the scan; the last changes are saved here.
  auto flush = [index] { return index.flush_catalog(); };
  auto flushed = co_await async::spawn_blocking(client.file_pool(), std::move(flush));
  if (flushed.ok() && !flushed.value()) {
    spdlog::warn("{}: could not save the local index catalog: {}", kServiceTarget, flushed.value().error().chain());
  }
  store.indexing_finished();
  if (!indexed) co_return std::move(indexed).error();
  co_return *indexed;
}

boost::asio::awaitable<BackupOutcome> backup_half(NorvaneClient client, std::shared_ptr<const std::vector<LocalTrace>> traces,
                                                  fs::path state_path, AutomationSettings settings) {
  auto run = co_await sync_traces(std::move(client), *traces, std::move(state_path), std::move(settings));
  if (!run) co_return std::move(run).error();
  co_return *run;
}

// Steps 5 to 7 of a scan's preparation: the local state reconciled with the discovery, merged,
// bound to the known account and saved, when that changed it.
Result<void, DesktopError> update_state(const fs::path& state_path, const std::optional<BackupAccount>& known,
                                        DesktopState state, bool changed) {
  if (known) {
    auto bound = state.bind_backup_account(*known);
    if (!bound) return Unexpected(std::move(bound).error());
    changed = changed || *bound;
  }
  std::error_code ignored;
  if (!changed && fs::exists(state_path, ignored)) return {};
  return state.save(state_path);
}

}  // namespace

boost::asio::awaitable<Result<std::pair<LocalIndex, std::uint64_t>>> index_for_client(LocalIndex base,
                                                                                      NorvaneClient client,
                                                                                      fs::path state_path) {
  ApplicationStore store = client.store();
  for (;;) {
    const std::uint64_t generation = store.snapshot()->account_generation;
    auto known = co_await client.known_account();
    if (!known) co_return Unexpected(known.error().to_error());
    AccountSource source{store, client.api_origin().text(),
                         [account = *known]() -> Result<std::optional<BackupAccount>> { return account; }};
    auto chosen = co_await base.for_client_generation(source, state_path);
    // The account looked up belongs to the generation the index was chosen for.
    if (!chosen || chosen->second == generation) co_return chosen;
  }
}

boost::asio::awaitable<Result<LocalIndexReport>> index_traces_with_store(LocalIndex index, ApplicationStore store,
                                                                         std::vector<LocalTrace> traces,
                                                                         std::uint64_t generation) {
  LocalIndexReport sum;
  std::optional<Error> first_error;
  for (const LocalTrace& trace : traces) {
    // Chats indexed already are answered without waiting for anything, so thousands of them are
    // one long stretch of work: a stop (a quit, a restart) ends it between two chats.
    co_await async::yield_now();
    std::vector<LocalTrace> one(1, trace);
    ChatIndexOutcome outcome = co_await index.index_traces_with_lookup_concurrency(std::move(one), 2);
    // The background indexer holds the lock right now: this chat waits for a later pass.
    if (!outcome && index_busy(outcome.error())) outcome = LocalIndexReport{.changing = 1};
    store.indexing_chat(trace, generation, for_store(outcome));
    if (!outcome) {
      if (!first_error) first_error = outcome.error();
      continue;
    }
    sum.checked += outcome->checked;
    sum.new_messages += outcome->new_messages;
    sum.existing_messages += outcome->existing_messages;
    sum.changing += outcome->changing;
  }
  if (first_error) co_return Unexpected(std::move(*first_error));
  co_return sum;
}

boost::asio::awaitable<Result<ScanReport, DesktopError>> scan_once_with_progress(NorvaneClient client, fs::path home,
                                                                                fs::path state_path,
                                                                                std::optional<LocalIndex> local_index) {
  // Lambdas are named, not temporaries of a co_await expression: g++ 12 frees those wrongly.
  auto load = [path = AutomationSettings::path_for_state(state_path)] { return AutomationSettings::load(path); };
  auto settings = co_await on_file_pool(client.file_pool(), std::move(load));
  if (!settings) co_return Unexpected(std::move(settings).error());
  co_return co_await scan_with_settings(std::move(client), std::move(home), std::move(state_path),
                                        std::move(local_index), std::move(settings).value(), std::nullopt);
}

boost::asio::awaitable<Result<ScanReport, DesktopError>> scan_with_settings(
    NorvaneClient client, fs::path home, fs::path state_path, std::optional<LocalIndex> local_index,
    AutomationSettings settings, std::optional<common_api::ChatRef> requested) {
  ApplicationStore store = client.store();
  auto discover = [home] { return discover_traces_in(home); };
  auto discovered = co_await on_file_pool(client.file_pool(), std::move(discover));
  if (!discovered) co_return Unexpected(std::move(discovered).error());
  auto traces = std::make_shared<const std::vector<LocalTrace>>(std::move(discovered->traces));
  if (auto observed = store.observe_discovery(*traces); !observed) co_return Unexpected(std::move(observed).error());
  if (requested) {
    auto found = std::find_if(traces->begin(), traces->end(), [&](const LocalTrace& t) {
      return t.source == requested->source && t.chat_id == requested->chat_id;
    });
    if (found == traces->end()) co_return Unexpected(DesktopError::invalid_state(std::string(kRequestedChatMissing)));
  }
  std::vector<std::string> skipped;
  for (const SkippedTrace& file : discovered->skipped) skipped.push_back(file.error.display());

  struct Loaded {
    DesktopState state;
    bool changed = false;
  };
  auto load = [state_path, traces]() -> Result<Loaded, DesktopError> {
    auto state = DesktopState::load(state_path);
    if (!state) return Unexpected(std::move(state).error());
    auto reconciled = state->reconcile_discovery(*traces);
    if (!reconciled) return Unexpected(std::move(reconciled).error());
    auto merged = state->merge(*traces);
    if (!merged) return Unexpected(std::move(merged).error());
    return Loaded{std::move(state).value(), *reconciled || *merged};
  };
  auto loaded = co_await on_file_pool(client.file_pool(), std::move(load));
  if (!loaded) co_return Unexpected(std::move(loaded).error());
  auto known = co_await client.known_account();
  if (!known) co_return Unexpected(std::move(known).error());
  auto update = [state_path, known = *known, loaded = std::move(loaded).value()]() mutable {
    return update_state(state_path, known, std::move(loaded.state), loaded.changed);
  };
  auto updated = co_await on_file_pool(client.file_pool(), std::move(update));
  if (!updated) co_return Unexpected(std::move(updated).error());

  namespace ex = boost::asio::experimental;
  auto executor = co_await boost::asio::this_coro::executor;
  auto [order, index_error, local, backup_error, backup] =
      co_await ex::make_parallel_group(
          boost::asio::co_spawn(executor, index_half(client, std::move(local_index), state_path, traces, std::move(skipped)),
                                boost::asio::deferred),
          boost::asio::co_spawn(executor, backup_half(client, traces, state_path, std::move(settings)),
                                boost::asio::deferred))
          .async_wait(ex::wait_for_all(), boost::asio::use_awaitable);
  (void)order;
  if (index_error) std::rethrow_exception(index_error);
  if (backup_error) std::rethrow_exception(backup_error);
  co_return ScanReport{std::move(local), std::move(backup)};
}

}  // namespace norvane::desktop
