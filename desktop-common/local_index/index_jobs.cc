// Indexing a list of chats into one owner's index: receipts decide what must be read, changed
// content becomes jobs run with bounded concurrency, and receipts are written back afterwards.

#include <algorithm>
#include <deque>
#include <unordered_set>
#include <variant>

#include "async/task.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/local_index/local_index_shared.h"
#include "desktop-common/local_index/prepared_chat.h"
#include "desktop-common/state/directory_lock.h"
#include "desktop-common/state/private_directory.h"
#include "search/ingest_coalescer.h"
#include "search/prepared_document.h"
#include "search/revision_indexing.h"

namespace norvane::desktop {

namespace fs = std::filesystem;

namespace {

struct IndexJob {
  std::size_t position = 0;
  LocalTrace trace;
  FileObservation observation;
  common_api::ContentHash content_hash;
  Result<search::PlannedRevision> prepared;
};

// A receipt to apply to the catalog when the call ends.
struct Receipt {
  LocalTrace trace;
  std::optional<FileObservation> observation;  // none: only the record follows the discovery
  common_api::ContentHash hash;
  std::uint64_t messages = 0;
};

LocalIndexReport unchanged_report(const FileObservation& observation, std::uint64_t messages) {
  return LocalIndexReport{.observation = observation, .checked = 1, .existing_messages = messages, .unchanged = true};
}

// The message ids of the jobs under way. Chats that share records (a chat copied under another
// id, say) share their message ids: indexed side by side, each would look a shared id up before
// the other had sent it, and both would send it, so the index would hold the message twice. A
// job that shares an id with one under way starts once that one has ended; its lookup then finds
// the documents the other committed. A plan holds each id once, so the jobs' ids never overlap.
class IdsUnderWay {
 public:
  bool shares(const std::vector<std::string>& ids) const {
    if (ids_.empty()) return false;
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) { return ids_.contains(id); });
  }
  void add(const std::vector<std::string>& ids) { ids_.insert(ids.begin(), ids.end()); }
  void remove(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) ids_.erase(id);
  }

 private:
  std::unordered_set<std::string> ids_;
};

boost::asio::awaitable<Result<search::IndexReport>> run_job(search::QuickwitClient client, boost::uuids::uuid owner,
                                                            search::PlannedRevision plan,
                                                            std::uint32_t lookup_concurrency) {
  std::optional<search::IngestCoalescer::Participant> sending_together;
  auto executor = co_await boost::asio::this_coro::executor;
  if (client.shared_ingests()) sending_together.emplace(client.shared_ingests(), executor);
  co_return co_await search::index_planned_revision(std::move(client), owner, std::move(plan), lookup_concurrency);
}

}  // namespace

boost::asio::awaitable<Result<std::vector<ChatIndexOutcome>>> LocalIndex::index_traces_detailed(
    std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::uint32_t chat_concurrency,
    std::vector<PreparedChat> prepared) const {
  if (chat_concurrency == 0) co_return Unexpected(Error("chat concurrency must be positive"));
  if (auto created = private_directory::create(directory_); !created) co_return Unexpected(created.error());
  auto lock = DirectoryLock::acquire(directory_ / "index.lock");
  if (!lock) co_return Unexpected(Error(std::string(kIndexBusy), lock.error()));
  if (is_guest()) {
    std::lock_guard guard(shared_->guest_mutex);
    shared_->guest_imports.clear();
  }
  auto outcomes = co_await index_locked(std::move(traces), lookup_concurrency, chat_concurrency, std::move(prepared));
  if (auto released = lock->release(); !released) {
    co_return Unexpected(Error("could not release the local index lock", released.error()));
  }
  co_return outcomes;
}

boost::asio::awaitable<Result<std::vector<ChatIndexOutcome>>> LocalIndex::index_locked(
    std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::uint32_t chat_concurrency,
    std::vector<PreparedChat> prepared) const {
  std::vector<ChatIndexOutcome> outcomes;
  if (traces.empty()) co_return outcomes;
  auto catalog = co_await verified_catalog();
  if (!catalog) co_return Unexpected(catalog.error());
  std::vector<std::optional<ChatIndexOutcome>> slots(traces.size());
  std::vector<Receipt> receipts;
  std::deque<IndexJob> jobs;

  for (std::size_t p = 0; p < traces.size(); ++p) {
    const LocalTrace& trace = traces[p];
    const StoredTrace* record = (*catalog)->stored(trace.source, trace.chat_id);
    if (record) receipts.push_back(Receipt{trace, std::nullopt, {}, 0});
    auto discovered = FileObservation::from_trace(trace);
    if (!discovered) co_return Unexpected(discovered.error().to_error());
    if (auto messages = record ? record->indexed_messages_for(*discovered) : std::nullopt) {
      slots[p] = unchanged_report(*discovered, *messages);
      continue;
    }
    // A chat read ahead for this owner stands in for reading it now; it was read between two
    // equal observations just as well, only earlier.
    auto ahead = std::find_if(prepared.begin(), prepared.end(),
                              [&](const PreparedChat& chat) { return chat.is_for(trace, owner_); });
    Result<ChatRevision> read = ahead != prepared.end() ? std::move(ahead->read) : read_chat_revision(trace);
    if (!read) {
      // That chat's failure: the others of the list are indexed all the same.
      slots[p] = Unexpected(read.error());
      continue;
    }
    if (read->changing()) {
      slots[p] = LocalIndexReport{.changing = 1};
      continue;
    }
    auto hash = common_api::ContentHash::from_str(read->hash);
    if (!hash) co_return Unexpected(Error(std::string(hash.error().message())));
    if (record && record->indexed_hash == *hash && record->indexed_messages) {
      receipts.push_back(Receipt{trace, read->after, *hash, *record->indexed_messages});
      slots[p] = unchanged_report(read->after, *record->indexed_messages);
      continue;
    }
    Result<search::PlannedRevision> documents = ahead != prepared.end() && ahead->documents
                                                    ? std::move(*ahead->documents)
                                                    : revision_plan(owner_, trace, *read);
    jobs.push_back(IndexJob{p, trace, read->after, *hash, std::move(documents)});
  }

  // Jobs start in list order with at most `chat_concurrency` running; results are applied here.
  struct Running {
    IndexJob job;
    std::optional<async::Task<Result<search::IndexReport>>> task;
    std::vector<std::string> ids;  // the job's message ids, while it is under way
  };
  std::deque<Running> running;
  IdsUnderWay under_way;
  auto executor = co_await boost::asio::this_coro::executor;
  // Chats indexed side by side share their ingest requests: the engine commits once for several.
  // (No conditional expression: GCC 12 destroys its temporary twice inside a coroutine.)
  search::QuickwitClient client = client_;
  if (chat_concurrency > 1) client = client_.with_shared_ingests();
  auto start_next = [&] {
    IndexJob job = std::move(jobs.front());
    jobs.pop_front();
    Running run{std::move(job), std::nullopt, {}};
    if (run.job.prepared) {
      run.ids = run.job.prepared->message_ids;
      under_way.add(run.ids);
      // The documents move into the job: a chat's documents are held once.
      run.task = async::spawn(executor, run_job(client, to_boost_uuid(owner_), std::move(*run.job.prepared),
                                                lookup_concurrency));
    }
    running.push_back(std::move(run));
  };
  // A job that shares ids with one under way waits for it (there is always one under way then).
  auto may_start = [&] { return !jobs.front().prepared || !under_way.shares(jobs.front().prepared->message_ids); };
  while (!jobs.empty() || !running.empty()) {
    while (!jobs.empty() && running.size() < chat_concurrency && may_start()) start_next();
    Running run = std::move(running.front());
    running.pop_front();
    if (!run.task) {
      slots[run.job.position] = Unexpected(run.job.prepared.error());
      continue;
    }
    auto outcome = co_await run.task->join();
    under_way.remove(run.ids);
    if (!outcome.ok()) co_return Unexpected(outcome.error());
    auto report = std::move(outcome).value();
    if (!report) {
      slots[run.job.position] = Unexpected(report.error());
      continue;
    }
    const std::uint64_t messages = report->new_documents + report->existing_documents;
    receipts.push_back(Receipt{run.job.trace, run.job.observation, run.job.content_hash, messages});
    slots[run.job.position] = LocalIndexReport{.observation = run.job.observation,
                                               .checked = 1,
                                               .new_messages = report->new_documents,
                                               .existing_messages = report->existing_documents};
  }

  if (!receipts.empty()) {
    // Applied to the catalog as it is now on disk, so receipts another writer saved meanwhile stay.
    auto saved = update_catalog([receipts = std::move(receipts)](DesktopState& current) -> Result<bool> {
      bool changed = false;
      for (const Receipt& receipt : receipts) {
        auto merged = current.merge({receipt.trace});
        if (!merged) return Unexpected(merged.error().to_error());
        changed = changed || *merged;
        if (!receipt.observation) continue;
        const StoredTrace* now = current.stored(receipt.trace.source, receipt.trace.chat_id);
        if (now && now->indexed_observation == receipt.observation && now->indexed_hash == receipt.hash &&
            now->indexed_messages == receipt.messages) {
          continue;
        }
        if (auto marked = current.mark_indexed(receipt.trace, *receipt.observation, receipt.hash, receipt.messages);
            !marked) {
          return Unexpected(marked.error().to_error());
        }
        changed = true;
      }
      return changed;
    });
    if (!saved) co_return Unexpected(saved.error());
  }
  outcomes.reserve(slots.size());
  for (auto& slot : slots) outcomes.push_back(std::move(*slot));
  co_return outcomes;
}

boost::asio::awaitable<Result<LocalIndexReport>> LocalIndex::index_traces_with_lookup_concurrency(
    std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::vector<PreparedChat> prepared) const {
  const std::size_t count = traces.size();
  auto outcomes = co_await index_traces_detailed(std::move(traces), lookup_concurrency, 1, std::move(prepared));
  if (!outcomes) co_return Unexpected(outcomes.error());
  LocalIndexReport sum;
  for (const auto& outcome : *outcomes) {
    if (!outcome) co_return Unexpected(outcome.error());
    sum.checked += outcome->checked;
    sum.new_messages += outcome->new_messages;
    sum.existing_messages += outcome->existing_messages;
    sum.changing += outcome->changing;
  }
  if (count == 1) sum.observation = outcomes->front()->observation;
  co_return sum;
}

boost::asio::awaitable<Result<LocalIndexReport>> LocalIndex::index_traces(std::vector<LocalTrace> traces) const {
  co_return co_await index_traces_with_lookup_concurrency(std::move(traces), 2);
}

DesktopStatus LocalIndex::observe_catalog(ApplicationStore& store, std::uint64_t account_generation) const {
  auto catalog = shared_catalog();
  if (!catalog) return Unexpected(DesktopError::invalid_state(catalog.error().chain()));
  return store.observe_catalog(**catalog, account_generation);
}

Status LocalIndex::reconcile_discovery(const std::vector<LocalTrace>& traces) const {
  auto catalog = shared_catalog();
  if (!catalog) return Unexpected(catalog.error());
  // Most passes drop nothing: decide on the cached copy before taking the update lock.
  if (auto dropped = (*catalog)->undiscovered(traces); !dropped) {
    return Unexpected(dropped.error().to_error());
  } else if (dropped->empty()) {
    return {};
  }
  return update_catalog([traces = std::make_shared<const std::vector<LocalTrace>>(traces)](
                            DesktopState& current) -> Result<bool> {
    auto dropped = current.reconcile_discovery(*traces);
    if (!dropped) return Unexpected(dropped.error().to_error());
    return *dropped;
  });
}

boost::asio::awaitable<Result<IndexedReceipts>> LocalIndex::indexed_receipts(
    const std::vector<LocalTrace>& traces) const {
  IndexedReceipts receipts;
  auto catalog = shared_catalog();
  if (!catalog) co_return Unexpected(catalog.error());
  auto merged = (*catalog)->merge_changes(traces);
  if (!merged) co_return Unexpected(merged.error().to_error());
  if (*merged) {
    auto saved = update_catalog([traces = std::make_shared<const std::vector<LocalTrace>>(traces)](
                                    DesktopState& current) -> Result<bool> {
      auto again = current.merge(*traces);
      if (!again) return Unexpected(again.error().to_error());
      return *again;
    });
    if (!saved) co_return Unexpected(saved.error());
    catalog = shared_catalog();
    if (!catalog) co_return Unexpected(catalog.error());
  }
  const bool any = std::any_of(traces.begin(), traces.end(), [&](const LocalTrace& t) {
    const StoredTrace* record = (*catalog)->stored(t.source, t.chat_id);
    return record && record->indexed_observation && record->indexed_messages;
  });
  if (!any) co_return receipts;
  auto verified = co_await verified_catalog();
  if (!verified) co_return Unexpected(verified.error());
  for (const LocalTrace& trace : traces) {
    auto observation = FileObservation::from_trace(trace);
    if (!observation) co_return Unexpected(observation.error().to_error());
    const StoredTrace* record = (*verified)->stored(trace.source, trace.chat_id);
    if (auto messages = record ? record->indexed_messages_for(*observation) : std::nullopt) {
      receipts[trace.path] = IndexedReceipt{*observation, *messages};
    }
  }
  co_return receipts;
}

}  // namespace norvane::desktop
