// Indexing a list of chats into one owner's index: receipts decide what must be read, changed
// content becomes jobs run with bounded concurrency, and receipts are written back afterwards.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <variant>

#include "async/read_chunks.h"
#include "async/task.h"
#include "async/unique_fd.h"
#include "common/blake3_hasher.h"
#include "common/parser/agent_chat.h"
#include "desktop-common/directory_lock.h"
#include "desktop-common/local_index.h"
#include "desktop-common/local_index_shared.h"
#include "desktop-common/private_directory.h"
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
  Result<std::vector<search::PreparedDocument>> prepared;
};

// A receipt to apply to the catalog when the call ends.
struct Receipt {
  LocalTrace trace;
  std::optional<FileObservation> observation;  // none: only the record follows the discovery
  common_api::ContentHash hash;
  std::uint64_t messages = 0;
};

Error local_file(const fs::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category())).to_error();
}

// Reads the file once, hashing every byte and parsing until the first parse error.
struct ReadChat {
  FileObservation before;
  FileObservation after;
  std::uint64_t bytes = 0;
  std::string hash;
  Result<common::parser::ParsedChat> chat;
};

Result<ReadChat> read_chat(const LocalTrace& trace) {
  auto before = FileObservation::from_path(trace.path);
  if (!before) return Unexpected(before.error().to_error());
  async::UniqueFd fd(::open(trace.path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Unexpected(local_file(trace.path, errno));
  common::Blake3Hasher hasher;
  std::optional<common::parser::ChatParser> parser(std::in_place, trace.source, common::parser::ParseMode::search);
  std::optional<Error> parse_error;
  std::uint64_t bytes = 0;
  char buffer[8192];
  int error = async::read_chunks(fd.get(), buffer, [&](std::string_view chunk) {
    hasher.update(chunk);
    bytes += chunk.size();
    if (parser) {
      if (auto pushed = parser->push(chunk); !pushed) {
        parse_error = Error(pushed.error().message());
        parser.reset();
      }
    }
  });
  if (error != 0) return Unexpected(local_file(trace.path, error));
  auto after = FileObservation::from_path(trace.path);
  if (!after) return Unexpected(after.error().to_error());
  ReadChat read{*before, *after, bytes, hasher.hex_digest(), Unexpected(Error())};
  if (parse_error) {
    read.chat = Unexpected(*parse_error);
  } else {
    auto chat = parser->finish();
    if (chat) {
      read.chat = std::move(chat).value();
    } else {
      read.chat = Unexpected(Error(chat.error().message()));
    }
  }
  return read;
}

LocalIndexReport unchanged_report(const FileObservation& observation, std::uint64_t messages) {
  return LocalIndexReport{.observation = observation, .checked = 1, .existing_messages = messages, .unchanged = true};
}

boost::asio::awaitable<Result<search::IndexReport>> run_job(search::QuickwitClient client, boost::uuids::uuid owner,
                                                            std::vector<search::PreparedDocument> documents,
                                                            std::uint32_t lookup_concurrency) {
  co_return co_await search::index_prepared_revision(std::move(client), owner, std::move(documents),
                                                     lookup_concurrency);
}

}  // namespace

boost::asio::awaitable<Result<std::vector<ChatIndexOutcome>>> LocalIndex::index_traces_detailed(
    std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::uint32_t chat_concurrency) const {
  if (chat_concurrency == 0) co_return Unexpected(Error("chat concurrency must be positive"));
  if (auto created = private_directory::create(directory_); !created) co_return Unexpected(created.error());
  auto lock = DirectoryLock::acquire(directory_ / "index.lock");
  if (!lock) co_return Unexpected(Error(std::string(kIndexBusy), lock.error()));
  if (is_guest()) {
    std::lock_guard guard(shared_->guest_mutex);
    shared_->guest_imports.clear();
  }
  auto outcomes = co_await index_locked(std::move(traces), lookup_concurrency, chat_concurrency);
  if (auto released = lock->release(); !released) {
    co_return Unexpected(Error("could not release the local index lock", released.error()));
  }
  co_return outcomes;
}

boost::asio::awaitable<Result<std::vector<ChatIndexOutcome>>> LocalIndex::index_locked(
    std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency, std::uint32_t chat_concurrency) const {
  std::vector<ChatIndexOutcome> outcomes;
  if (traces.empty()) co_return outcomes;
  auto catalog = co_await verified_catalog();
  if (!catalog) co_return Unexpected(catalog.error());
  std::vector<std::optional<ChatIndexOutcome>> slots(traces.size());
  std::vector<Receipt> receipts;
  std::deque<IndexJob> jobs;
  const std::string owner_text = owner_.to_string();

  for (std::size_t p = 0; p < traces.size(); ++p) {
    const LocalTrace& trace = traces[p];
    const StoredTrace* record = (*catalog)->stored(trace.source, trace.chat_id);
    if (record) receipts.push_back(Receipt{trace, std::nullopt, {}, 0});
    auto discovered = FileObservation::from_trace(trace);
    if (!discovered) co_return Unexpected(discovered.error().to_error());
    if (record && record->indexed_observation && record->indexed_messages &&
        *record->indexed_observation == *discovered) {
      slots[p] = unchanged_report(*discovered, *record->indexed_messages);
      continue;
    }
    auto read = read_chat(trace);
    if (!read) co_return Unexpected(read.error());
    if (read->before != read->after || read->bytes != read->before.size) {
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
    const std::string key = owner_text + "/sources/" + std::string(common_api::to_string(trace.source)) + "/chats/" +
                            trace.chat_id.str() + "/" + hash->str() + ".jsonl";
    Result<std::vector<search::PreparedDocument>> prepared = Unexpected(Error());
    if (!read->chat) {
      prepared = Unexpected(read->chat.error());
    } else {
      auto documents = search::prepare_parsed_revision(to_boost_uuid(owner_), trace.source, key, hash->str(),
                                                       std::move(read->chat).value());
      if (documents) {
        prepared = std::move(documents).value();
      } else {
        prepared = Unexpected(documents.error().to_error());
      }
    }
    jobs.push_back(IndexJob{p, trace, read->after, *hash, std::move(prepared)});
  }

  // Jobs start in list order with at most `chat_concurrency` running; results are applied here.
  struct Running {
    IndexJob job;
    std::optional<async::Task<Result<search::IndexReport>>> task;
  };
  std::deque<Running> running;
  auto executor = co_await boost::asio::this_coro::executor;
  auto start_next = [&] {
    IndexJob job = std::move(jobs.front());
    jobs.pop_front();
    Running run{std::move(job), std::nullopt};
    if (run.job.prepared) {
      run.task = async::spawn(executor, run_job(client_, to_boost_uuid(owner_), *run.job.prepared, lookup_concurrency));
    }
    running.push_back(std::move(run));
  };
  while (!jobs.empty() || !running.empty()) {
    while (!jobs.empty() && running.size() < chat_concurrency) start_next();
    Running run = std::move(running.front());
    running.pop_front();
    if (!run.task) {
      slots[run.job.position] = Unexpected(run.job.prepared.error());
      continue;
    }
    auto outcome = co_await run.task->join();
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
    std::vector<LocalTrace> traces, std::uint32_t lookup_concurrency) const {
  const std::size_t count = traces.size();
  auto outcomes = co_await index_traces_detailed(std::move(traces), lookup_concurrency, 1);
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
    if (record && record->indexed_observation && record->indexed_messages &&
        *record->indexed_observation == *observation) {
      receipts[trace.path] = IndexedReceipt{*observation, *record->indexed_messages};
    }
  }
  co_return receipts;
}

}  // namespace norvane::desktop
