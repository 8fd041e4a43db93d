#include "desktop-common/local_index/background_indexer.h"

#include <pthread.h>
#include <spdlog/spdlog.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <future>
#include <utility>

#include "async/select.h"
#include "async/time.h"
#include "desktop-common/local_index/chat_preparer.h"
#include "search/revision_indexing.h"

namespace norvane::desktop {

TurboBatch plan_turbo_batch(const std::vector<LocalTrace>& chats, std::size_t position,
                            const IndexedReceipts& receipts) {
  std::size_t run = 0;
  while (position + run < chats.size() && receipts.contains(chats[position + run].path)) ++run;
  // Receipted chats are batched apart from real work, so the cheap checks are not held up.
  if (run > 0) return TurboBatch{std::min(run, kTurboBatch), false};
  return TurboBatch{std::min(kTurboBatch, chats.size() - position), true};
}

namespace {

// Chats answered from receipts reported to the store in one change.
constexpr std::size_t kAnsweredPerChange = 256;

struct PassState {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::vector<LocalIndex> indexes;  // every index the pass worked on
};

struct PassEnd {
  std::uint64_t errors = 0;
  std::uint64_t deferred = 0;
  bool index_changed = false;
};

class Indexer {
 public:
  Indexer(BackgroundIndexerConfig config, async::Notify wake, std::stop_token stop)
      : config_(std::move(config)), wake_(std::move(wake)), stop_(stop) {
    for (std::size_t i = 0; i < kIndexBatchChats; ++i) preparers_.push_back(std::make_unique<ChatPreparer>(stop));
  }

  boost::asio::awaitable<Status> loop() {
    for (;;) {
      PassState state;
      auto pass = co_await run_pass(state);
      // A stopped pass reports nothing more. Its failure would be the stop itself (the engine's
      // requests cut short come back as errors), and its end would switch Turbo off although the
      // restart that stopped it may be the one that applies Turbo.
      if (stop_.stop_requested()) co_return Status{};
      ApplicationStore& store = config_.account.store;
      if (pass) {
        for (const LocalIndex& index : state.indexes) {
          index.finish_pass(pass->errors, pass->deferred, pass->index_changed, state.started);
        }
      } else {
        for (const LocalIndex& index : state.indexes) index.finish_pass(1, 0, true, state.started);
        store.indexing_failed(pass.error().message());
        emit(IndexingFailed{pass.error()});
      }
      // The pass's receipts reach the disk before it counts as finished.
      for (const LocalIndex& index : state.indexes) {
        if (auto flushed = index.flush_catalog(); !flushed) {
          spdlog::warn("could not save the local index catalog: {}", flushed.error().chain());
        }
      }
      emit(IndexingFinished{store.indexing_finished()});
      co_await async::first_of(async::sleep_for(kIndexerIdleWait), wake_.notified());
    }
  }

 private:
  void emit(IndexingEvent event) {
    if (config_.on_event) config_.on_event(event);
  }

  // Picks the current account's index, records it in the pass and brings its catalog in line.
  boost::asio::awaitable<Result<std::uint64_t>> adopt_index(PassState& state, LocalIndex index,
                                                            std::uint64_t generation,
                                                            const std::vector<LocalTrace>& traces) {
    state.indexes.push_back(index);
    index.mark_pass_running();
    // Once a pass: an index the engine set aside since the last one is created and filled again.
    index.check_index_again();
    if (auto reconciled = index.reconcile_discovery(traces); !reconciled) co_return Unexpected(reconciled.error());
    co_return generation;
  }

  boost::asio::awaitable<Status> observe_and_import(const LocalIndex& index, std::uint64_t generation,
                                                    std::uint64_t& deferred) {
    if (auto observed = index.observe_catalog(config_.account.store, generation); !observed) {
      co_return Unexpected(observed.error().to_error());
    }
    // The account may search only once the guest history is in its index, so the import waits
    // while the scan holds the index lock (between its chats, or for its own import of the same
    // history) instead of leaving it to a pass a minute later.
    auto imported = co_await index.ensure_guest_sources_imported();
    while (!imported && index_busy(imported.error()) && !stop_.stop_requested()) {
      co_await async::sleep_for(kGuestImportRetry);
      imported = co_await index.ensure_guest_sources_imported();
    }
    if (!imported && !index_busy(imported.error())) {
      // The account's own chats are not held up; the next pass tries again. Until then the status
      // says why search refuses.
      spdlog::warn("guest history import failed: {}", imported.error().chain());
      config_.account.store.indexing_failed("guest history import failed: " + imported.error().chain());
      ++deferred;
    }
    co_return Status{};
  }

  // Refills the receipts table for `chats[from..]` and moves the receipted ones to the front.
  boost::asio::awaitable<Status> prioritize(const LocalIndex& index, std::vector<LocalTrace>& chats,
                                            std::size_t from) {
    receipts_.clear();
    std::vector<LocalTrace> slice(chats.begin() + static_cast<std::ptrdiff_t>(from), chats.end());
    auto found = co_await index.indexed_receipts(slice);
    if (!found) co_return Unexpected(found.error());
    receipts_ = std::move(found).value();
    std::stable_partition(chats.begin() + static_cast<std::ptrdiff_t>(from), chats.end(),
                          [&](const LocalTrace& t) { return receipts_.contains(t.path); });
    co_return Status{};
  }

  void publish(const LocalTrace& trace, ChatIndexOutcome result, std::uint64_t generation, const LocalIndex& index,
               PassEnd& end, std::uint64_t completed, std::uint64_t total) {
    // A chat that changed while it was read is tried again before the pass ends (`retry_deferred`),
    // so that a pass does not end as complete while chats wait for the next one.
    if (retry_later_ && result && result->changing > 0) {
      deferred_.push_back(trace);
      return;
    }
    flush_answered(generation);
    if (!result) {
      ++end.errors;
      config_.account.store.indexing_chat(trace, generation, result.error().message());
    } else {
      end.deferred += result->changing;
      config_.account.store.indexing_chat(trace, generation, *result);
    }
    index.update_freshness(end.errors, end.deferred);
    emit(IndexingChat{std::move(result), trace.chat_id.str(), trace.source});
    emit(IndexingProgress{completed, total});
  }

  // Drops what the preparers from `first` on have read ahead.
  void drop_prepared(std::size_t first = 0) {
    for (std::size_t i = first; i < preparers_.size(); ++i) preparers_[i]->drop();
  }

  // What a pass returns once it sees the stop; never reported.
  static Error stopped() { return Error("indexing pass stopped"); }

  // A chat answered from its receipt: its events go out at once, its store change with others.
  void publish_answered(const LocalTrace& trace, LocalIndexReport report, std::uint64_t generation,
                        std::uint64_t completed, std::uint64_t total) {
    answered_.push_back(ChatIndexing{&trace, report});
    if (answered_.size() >= kAnsweredPerChange) flush_answered(generation);
    emit(IndexingChat{std::move(report), trace.chat_id.str(), trace.source});
    emit(IndexingProgress{completed, total});
  }

  // Reports the chats answered so far; before anything else reaches the store or the chat list
  // is reordered.
  void flush_answered(std::uint64_t generation) {
    config_.account.store.indexing_chats(answered_, generation);
    answered_.clear();
  }

  // A busy index lock means the scan is indexing right now: the chat waits for a later pass.
  static ChatIndexOutcome busy_as_deferred(ChatIndexOutcome result) {
    if (!result && index_busy(result.error())) return LocalIndexReport{.changing = 1};
    return result;
  }

  // Starts reading the batch after the one about to be indexed, each chat on a thread of its own,
  // so that they are parsed while the engine ingests this batch.
  void prepare_next(const std::vector<LocalTrace>& chats, std::size_t next, const LocalIndex& index) {
    if (next >= chats.size()) return;
    const std::vector<LocalTrace> batch = index_batch(chats, next);
    for (std::size_t i = 0; i < batch.size(); ++i) prepare(*preparers_[i], batch[i], index);
  }

  // Not a chat the receipts table or the catalog answers without opening its file, nor one too
  // large to hold in memory beside the chats being ingested.
  void prepare(ChatPreparer& preparer, const LocalTrace& chat, const LocalIndex& index) {
    if (chat.size > kPrepareAheadMaxBytes) return;
    auto observation = FileObservation::from_trace(chat);
    if (!observation) return;  // the chat's own turn reports it
    if (receipt_answers(chat, *observation)) return;
    auto catalog = index.shared_catalog();
    if (!catalog) return;
    std::optional<std::string> indexed_hash;
    if (const StoredTrace* record = (*catalog)->stored(chat.source, chat.chat_id); record && record->indexed_messages) {
      if (record->indexed_messages_for(*observation)) return;
      if (record->indexed_hash) indexed_hash = record->indexed_hash->str();
    }
    preparer.start(chat, index.owner(), std::move(indexed_hash));
  }

  // Whether the receipts table knows the chat's file as indexed at this observation.
  bool receipt_answers(const LocalTrace& chat, const FileObservation& observation) const {
    auto known = receipts_.find(chat.path);
    return known != receipts_.end() && known->second.observation == observation;
  }

  // Records and reports, in order, what indexing `batch` (the chats from `position`) came to: each
  // chat's outcome, or the call's error for every chat. `observe_again`: a chat's receipt is kept
  // only when its file is still as it was read.
  boost::asio::awaitable<Status> publish_batch(const std::vector<LocalTrace>& batch,
                                               Result<std::vector<ChatIndexOutcome>> outcomes, bool observe_again,
                                               std::uint64_t generation, const LocalIndex& index, PassEnd& end,
                                               std::size_t position, std::uint64_t total) {
    for (std::size_t k = 0; k < batch.size(); ++k) {
      if (stop_.stop_requested()) co_return Unexpected(stopped());
      // No conditional expression: GCC 12 destroys its temporary twice inside a coroutine.
      ChatIndexOutcome outcome = Unexpected(Error());
      if (outcomes) {
        outcome = std::move((*outcomes)[k]);
      } else {
        outcome = busy_as_deferred(Unexpected(outcomes.error()));
      }
      if (outcome && outcome->observation && outcome->checked == 1) {
        bool unchanged = true;
        if (observe_again) {
          auto observed = FileObservation::from_path(batch[k].path);
          unchanged = observed && *observed == *outcome->observation;
        }
        if (unchanged) {
          receipts_[batch[k].path] =
              IndexedReceipt{*outcome->observation, outcome->new_messages + outcome->existing_messages};
        }
      }
      publish(batch[k], std::move(outcome), generation, index, end, position + k + 1, total);
    }
    co_return Status{};
  }

  // The chat at `position` and the ones right after it that no receipt answers, up to a batch.
  std::vector<LocalTrace> index_batch(const std::vector<LocalTrace>& chats, std::size_t position) const {
    std::vector<LocalTrace> batch{chats[position]};
    std::uint64_t bytes = chats[position].size;
    for (std::size_t next = position + 1; next < chats.size() && batch.size() < kIndexBatchChats; ++next) {
      const LocalTrace& chat = chats[next];
      if (bytes + chat.size > kIndexBatchBytes) break;
      auto observation = FileObservation::from_trace(chat);
      if (!observation) break;  // its own turn reports it
      if (receipt_answers(chat, *observation)) break;
      batch.push_back(chat);
      bytes += chat.size;
    }
    return batch;
  }

  boost::asio::awaitable<Result<PassEnd>> run_pass(PassState& state) {
    // A scan's indexing half running now goes first; this pass then finds its chats receipted.
    auto turn = co_await config_.local_index.pass_turn();
    std::vector<LocalTrace> chats;  // outlives the chats answered but not yet reported
    std::uint64_t generation = 0;
    deferred_.clear();
    retry_later_ = true;
    auto result = co_await run_chats(state, chats, generation);
    drop_prepared();
    flush_answered(generation);
    co_return result;
  }

  // Tries the chats that changed while they were read again, a few times after a short pause,
  // then reports each one's last outcome; those still changing wait for the next pass.
  boost::asio::awaitable<Status> retry_deferred(LocalIndex& index, std::uint64_t generation, PassEnd& end,
                                                std::uint64_t total) {
    for (std::size_t round = 1; !deferred_.empty(); ++round) {
      retry_later_ = round < kDeferredRetries;
      co_await async::sleep_for(kDeferredRetryPause);
      if (stop_.stop_requested()) co_return Unexpected(stopped());
      std::vector<LocalTrace> again = std::exchange(deferred_, {});
      for (const LocalTrace& chat : again) {
        if (stop_.stop_requested()) co_return Unexpected(stopped());
        ChatIndexOutcome result = LocalIndexReport{.changing = 1};
        // After an account change the chat waits for the next pass, as the owner's index changed.
        if (config_.account.store.snapshot()->account_generation == generation) {
          std::vector<LocalTrace> one(1, chat);
          result = busy_as_deferred(
              co_await index.index_traces_with_lookup_concurrency(std::move(one), search::kIndexerLookupConcurrency));
        }
        publish(chat, std::move(result), generation, index, end, total - deferred_.size(), total);
      }
    }
    retry_later_ = false;
    co_return Status{};
  }

  boost::asio::awaitable<Result<PassEnd>> run_chats(PassState& state, std::vector<LocalTrace>& chats,
                                                    std::uint64_t& generation) {
    emit(IndexingStarted{});
    ApplicationStore& store = config_.account.store;
    auto discovered = config_.discover ? config_.discover(stop_)
                                       : discover_traces_in(config_.home, &shared_inspect_cache(), stop_);
    if (stop_.stop_requested()) co_return Unexpected(stopped());
    if (!discovered) co_return Unexpected(discovered.error().to_error());
    chats = std::move(discovered->traces);
    if (auto observed = store.observe_discovery(chats); !observed) co_return Unexpected(observed.error().to_error());
    const std::uint64_t n = chats.size();
    store.indexing_started(n);
    std::vector<std::string> skipped;
    for (const SkippedTrace& file : discovered->skipped) skipped.push_back(file.error.display());
    store.indexing_skipped(skipped);

    PassEnd end;
    auto chosen = co_await config_.local_index.for_client_generation(config_.account, config_.state_path);
    if (!chosen) co_return Unexpected(chosen.error());
    LocalIndex index = chosen->first;
    generation = chosen->second;
    if (auto adopted = co_await adopt_index(state, index, generation, chats); !adopted) {
      co_return Unexpected(adopted.error());
    }
    emit(IndexingProgress{0, n});
    if (auto ready = co_await observe_and_import(index, generation, end.deferred); !ready) {
      co_return Unexpected(ready.error());
    }
    if (auto sorted = co_await prioritize(index, chats, 0); !sorted) co_return Unexpected(sorted.error());

    std::size_t position = 0;
    while (position < n) {
      if (stop_.stop_requested()) co_return Unexpected(stopped());
      // The account is looked up again only when it changed: the store counts every change.
      if (store.snapshot()->account_generation != generation) {
        flush_answered(generation);
        auto current = co_await config_.local_index.for_client_generation(config_.account, config_.state_path);
        if (!current) co_return Unexpected(current.error());
        generation = current->second;
        if (current->first.owner() == index.owner()) continue;
        drop_prepared();  // their documents name the other owner
        end.index_changed = true;
        index = current->first;
        if (auto adopted = co_await adopt_index(state, index, generation, chats); !adopted) {
          co_return Unexpected(adopted.error());
        }
        if (auto ready = co_await observe_and_import(index, generation, end.deferred); !ready) {
          co_return Unexpected(ready.error());
        }
        if (auto sorted = co_await prioritize(index, chats, position); !sorted) co_return Unexpected(sorted.error());
      }
      if (store.snapshot()->turbo.enabled) {
        drop_prepared();  // a batch reads its chats itself
        const TurboBatch plan = plan_turbo_batch(chats, position, receipts_);
        if (plan.needs_indexing) {
          flush_answered(generation);
          store.indexing_required();
        }
        const std::size_t size = plan.size;
        std::vector<LocalTrace> batch(chats.begin() + static_cast<std::ptrdiff_t>(position),
                                      chats.begin() + static_cast<std::ptrdiff_t>(position + size));
        auto outcomes = co_await index.index_traces_detailed(batch, 4, static_cast<std::uint32_t>(kTurboBatch));
        if (!outcomes && !index_busy(outcomes.error())) co_return Unexpected(outcomes.error());
        auto published = co_await publish_batch(batch, std::move(outcomes), false, generation, index, end, position, n);
        if (!published) co_return Unexpected(published.error());
        position += size;
        continue;
      }
      const LocalTrace& chat = chats[position];
      const auto known = receipts_.find(chat.path);
      if (known == receipts_.end()) {
        flush_answered(generation);
        store.indexing_required();
      }
      ChatIndexOutcome result = Unexpected(Error());
      auto observation = FileObservation::from_trace(chat);
      if (!observation) {
        result = Unexpected(observation.error().to_error());
      } else if (known != receipts_.end() && known->second.observation == *observation) {
        ++position;
        publish_answered(chat,
                         LocalIndexReport{.observation = *observation,
                                          .checked = 1,
                                          .existing_messages = known->second.messages,
                                          .unchanged = true},
                         generation, position, n);
        continue;
      } else {
        // This chat and those after it that must be read too, indexed side by side: their ingest
        // requests go together, so the engine commits once for several chats instead of once a
        // chat. The batch read ahead (as far as it was), then the next batch read while this one
        // is ingested.
        std::vector<LocalTrace> batch = index_batch(chats, position);
        std::vector<PreparedChat> ahead;
        for (std::size_t i = 0; i < batch.size(); ++i) {
          if (auto prepared = co_await preparers_[i]->take(batch[i], index.owner())) ahead.push_back(std::move(*prepared));
        }
        // Chats read ahead for a longer batch than this one are read again in their own turn.
        drop_prepared(batch.size());
        prepare_next(chats, position + batch.size(), index);
        const auto side_by_side = static_cast<std::uint32_t>(batch.size());
        auto outcomes = co_await index.index_traces_detailed(batch, search::kIndexerLookupConcurrency, side_by_side,
                                                             std::move(ahead));
        auto published = co_await publish_batch(batch, std::move(outcomes), true, generation, index, end, position, n);
        if (!published) co_return Unexpected(published.error());
        position += batch.size();
        continue;
      }
      if (stop_.stop_requested()) co_return Unexpected(stopped());
      ++position;
      publish(chat, std::move(result), generation, index, end, position, n);
    }
    if (auto retried = co_await retry_deferred(index, generation, end, n); !retried) co_return Unexpected(retried.error());
    co_return end;
  }

  BackgroundIndexerConfig config_;
  async::Notify wake_;
  std::stop_token stop_;
  IndexedReceipts receipts_;
  // The next batch's chats read ahead, one a preparer; dropped when the pass ends, stops, or
  // changes owner or mode.
  std::vector<std::unique_ptr<ChatPreparer>> preparers_;
  std::vector<ChatIndexing> answered_;  // into the pass's chat list, reported before it changes
  std::vector<LocalTrace> deferred_;     // changed while read, not reported yet
  bool retry_later_ = false;             // whether a chat that changed while read is tried again
};

}  // namespace

Result<BackgroundIndexer> BackgroundIndexer::start(BackgroundIndexerConfig config) {
  BackgroundIndexer handle;
  auto [stop_tx, stop_rx] = async::oneshot<>();
  handle.stop_ = std::move(stop_tx);
  handle.done_ = std::make_shared<std::promise<Status>>();
  handle.result_ = handle.done_->get_future().share();
  handle.local_index_ = config.local_index;
  handle.local_index_->on_search_failure([wake = handle.wake_]() mutable { wake.notify_one(); });
  LocalIndex base = config.local_index;
  auto body = [config = std::move(config), wake = handle.wake_, stop = std::move(stop_rx),
               stopping = handle.stop_source_.get_token(), done = handle.done_, base = std::move(base)]() mutable {
    ::pthread_setname_np(::pthread_self(), "history-indexer");
    Status result;
    try {
      boost::asio::io_context io(1);
      Indexer indexer(std::move(config), wake, stopping);
      auto race = [&]() -> boost::asio::awaitable<void> {
        auto first = co_await async::first_of(indexer.loop(), stop.recv());
        if (first.first == 0 && first.get<0>()) result = std::move(*first.get<0>());
      };
      boost::asio::co_spawn(io, race(), [&](std::exception_ptr error) {
        if (!error) return;
        try {
          std::rethrow_exception(error);
        } catch (const std::exception& e) {
          result = Unexpected(Error("background indexer stopped unexpectedly", Error(e.what())));
        }
      });
      io.run();
      // A stop may fall inside a pass: what it indexed is kept.
      if (auto flushed = base.flush_catalogs(); !flushed) {
        spdlog::warn("could not save the local index catalogs: {}", flushed.error().chain());
      }
    } catch (const std::exception& e) {
      result = Unexpected(Error("background indexer stopped unexpectedly", Error(e.what())));
    }
    done->set_value(std::move(result));
  };
  try {
    handle.thread_ = std::make_unique<std::thread>(std::move(body));
  } catch (const std::system_error& e) {
    return Unexpected(Error("could not start the background indexer", Error(e.what())));
  }
  return handle;
}

Status BackgroundIndexer::wait() {
  if (!thread_) return Unexpected(Error("background indexer stopped unexpectedly"));
  Status result = result_.get();
  // The thread has left its runtime; joining it keeps its end ordered before ours.
  if (thread_->joinable()) thread_->join();
  return result;
}

Status BackgroundIndexer::stop_and_wait() {
  request_stop();
  return wait();
}

BackgroundIndexer::~BackgroundIndexer() {
  if (thread_ && thread_->joinable()) (void)stop_and_wait();
}

}  // namespace norvane::desktop
