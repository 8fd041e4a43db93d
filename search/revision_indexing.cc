#include "search/revision_indexing.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "async/channel.h"
#include "async/task.h"
#include "async/time.h"
#include "search/message_id_lookup.h"

namespace norvane::search {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

namespace {

std::int64_t elapsed_ms(Clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

using LookupResult = Result<std::set<std::string>>;

// One lookup request, run as a task of its own. Whatever happens, one result reaches the
// collector, so it never waits for a task that died.
asio::awaitable<void> lookup_task(QuickwitClient client, std::string index_id, std::vector<std::string> ids,
                                  async::Sender<LookupResult> results) {
  const auto started = Clock::now();
  const std::size_t batch_size = ids.size();
  std::optional<LookupResult> found;
  try {
    found.emplace(co_await client.existing_message_ids(std::move(index_id), std::move(ids)));
  } catch (const boost::system::system_error& e) {
    // A lookup cancelled by its collector did not finish: it ends quietly as cancelled.
    if (e.code() == asio::error::operation_aborted) throw;
    found.emplace(Unexpected(Error("message-ID lookup task failed", Error(e.what()))));
  } catch (const std::exception& e) {
    found.emplace(Unexpected(Error("message-ID lookup task failed", Error(e.what()))));
  } catch (...) {
    found.emplace(Unexpected(Error("message-ID lookup task failed", Error("unknown exception"))));
  }
  spdlog::info(
      "norvane_search::indexing: index batch finished operation=message_id_lookup batch_size={} elapsed_ms={} "
      "success={}",
      batch_size, elapsed_ms(started), found->ok());
  (void)results.try_send(std::move(*found));
}

// Cancels the lookups still in flight when the collector leaves, whether it failed, finished or
// was itself cancelled.
struct LookupTasks {
  std::vector<async::Task<void>> tasks;
  ~LookupTasks() {
    for (auto& task : tasks) task.abort();
  }
};

}  // namespace

asio::awaitable<Result<std::set<std::string>>> lookup_existing_message_ids(QuickwitClient client,
                                                                           std::string index_id,
                                                                           std::vector<std::string> pending_ids,
                                                                           std::uint32_t concurrency,
                                                                           Clock::duration pacing) {
  if (concurrency < 1 || concurrency > kMaxLookupConcurrency) {
    co_return fail("lookup concurrency must be between 1 and 16");
  }
  std::vector<std::vector<std::string>> chunks;
  for (std::size_t i = 0; i < pending_ids.size(); i += kMaxLookupIds) {
    const std::size_t end = std::min(pending_ids.size(), i + kMaxLookupIds);
    chunks.emplace_back(std::make_move_iterator(pending_ids.begin() + static_cast<std::ptrdiff_t>(i)),
                        std::make_move_iterator(pending_ids.begin() + static_cast<std::ptrdiff_t>(end)));
  }
  std::set<std::string> existing;
  if (chunks.empty()) co_return existing;

  const auto executor = co_await asio::this_coro::executor;
  // Named apart: a lambda may not capture a structured binding.
  auto channel = async::channel<LookupResult>(chunks.size());
  async::Sender<LookupResult> sender = std::move(channel.first);
  async::Receiver<LookupResult> receiver = std::move(channel.second);
  LookupTasks in_flight;
  std::size_t next = 0;
  std::size_t running = 0;
  auto start_more = [&] {
    while (running < concurrency && next < chunks.size()) {
      in_flight.tasks.push_back(
          async::spawn(executor, lookup_task(client, index_id, std::move(chunks[next]), sender)));
      ++next;
      ++running;
    }
  };
  start_more();
  while (running > 0) {
    std::optional<LookupResult> finished = co_await receiver.recv();
    --running;
    if (!finished) co_return fail("message-ID lookup ended without an answer");
    if (!finished->ok()) co_return Unexpected(std::move(*finished).error());
    existing.merge(**finished);
    if (next < chunks.size()) {
      if (pacing != Clock::duration::zero()) co_await async::sleep_for(pacing);
      start_more();
    }
  }
  co_return existing;
}

namespace {

Status check_lookup_arguments(std::uint32_t lookup_concurrency, Clock::duration lookup_pacing) {
  if (lookup_concurrency < 1 || lookup_concurrency > kMaxLookupConcurrency) {
    return fail("lookup concurrency must be between 1 and 16");
  }
  if (lookup_pacing != Clock::duration::zero() && lookup_concurrency != 1) {
    return fail("paced lookup batches require lookup concurrency 1");
  }
  return {};
}

// Everything of a call from the resume position on; `started` is when the call began.
asio::awaitable<Result<IndexReport>> index_plan(PlannedRevision plan, Clock::duration lookup_pacing,
                                                Clock::duration ingest_pacing, QuickwitClient client,
                                                boost::uuids::uuid owner, std::uint32_t lookup_concurrency,
                                                std::optional<ResumePosition> saved, CheckpointCallback checkpoint,
                                                Clock::time_point started) {
  const std::size_t plan_size = plan.size();
  const std::uint64_t start = valid_resume_position(saved, plan.plan_hash, plan.message_ids).value_or(0);
  std::vector<std::string> pending_ids(plan.message_ids.begin() + static_cast<std::ptrdiff_t>(start),
                                       plan.message_ids.end());

  const std::string index_id = user_index_id(owner);
  auto looked_up =
      co_await lookup_existing_message_ids(client, index_id, std::move(pending_ids), lookup_concurrency, lookup_pacing);
  if (!looked_up) co_return Unexpected(std::move(looked_up).error());
  const std::set<std::string> existing = std::move(looked_up).value();

  // Views of the plan's lines: a run of new documents is sent from the plan itself.
  std::vector<std::string_view> to_ingest;
  std::vector<std::size_t> plan_indices;
  const std::size_t pending = plan_size - start;
  to_ingest.reserve(pending > existing.size() ? pending - existing.size() : 0);
  plan_indices.reserve(to_ingest.capacity());
  for (std::size_t i = start; i < plan_size; ++i) {
    if (!existing.empty() && existing.contains(plan.message_ids[i])) continue;
    to_ingest.push_back(plan.line(i));
    plan_indices.push_back(i);
  }
  const std::uint64_t new_documents = to_ingest.size();

  const auto ingest_started = Clock::now();
  std::function<asio::awaitable<void>(std::size_t)> on_committed =
      [&](std::size_t end) -> asio::awaitable<void> {
    const std::size_t n = end < plan_indices.size() ? plan_indices[end] : plan_size;
    ResumePosition position{plan.plan_hash, plan.message_ids[n - 1], n};
    if (checkpoint) co_await checkpoint(std::move(position));
  };
  auto message_id_of = [&](std::size_t i) { return plan.message_ids[plan_indices[i]]; };
  Status ingested =
      co_await client.ingest_paced(index_id, std::move(to_ingest), message_id_of, ingest_pacing, on_committed);
  spdlog::info(
      "norvane_search::indexing: indexing phase finished operation=ingest_revision batch_size={} elapsed_ms={} "
      "success={}",
      new_documents, elapsed_ms(ingest_started), ingested.ok());
  if (!ingested) co_return Unexpected(std::move(ingested).error());

  spdlog::info("norvane_search::indexing: revision indexing finished messages={} elapsed_ms={}", plan_size,
               elapsed_ms(started));
  IndexReport report;
  report.new_documents = new_documents;
  report.existing_documents = start + existing.size();
  co_return report;
}

}  // namespace

asio::awaitable<Result<IndexReport>> index_planned_revision_paced(
    PlannedRevision plan, Clock::duration lookup_pacing, Clock::duration ingest_pacing, QuickwitClient client,
    boost::uuids::uuid owner, std::uint32_t lookup_concurrency, std::optional<ResumePosition> saved,
    CheckpointCallback checkpoint) {
  const auto started = Clock::now();
  if (auto checked = check_lookup_arguments(lookup_concurrency, lookup_pacing); !checked) {
    co_return Unexpected(std::move(checked).error());
  }
  co_return co_await index_plan(std::move(plan), lookup_pacing, ingest_pacing, std::move(client), owner,
                                lookup_concurrency, std::move(saved), std::move(checkpoint), started);
}

asio::awaitable<Result<IndexReport>> index_prepared_revision_paced(
    std::vector<PreparedDocument> documents, Clock::duration lookup_pacing, Clock::duration ingest_pacing,
    QuickwitClient client, boost::uuids::uuid owner, std::uint32_t lookup_concurrency,
    std::optional<ResumePosition> saved, CheckpointCallback checkpoint) {
  const auto started = Clock::now();
  if (auto checked = check_lookup_arguments(lookup_concurrency, lookup_pacing); !checked) {
    co_return Unexpected(std::move(checked).error());
  }
  co_return co_await index_plan(plan_revision(std::move(documents)), lookup_pacing, ingest_pacing, std::move(client),
                                owner, lookup_concurrency, std::move(saved), std::move(checkpoint), started);
}

asio::awaitable<Result<IndexReport>> index_prepared_revision(QuickwitClient client, boost::uuids::uuid owner,
                                                             std::vector<PreparedDocument> documents,
                                                             std::uint32_t lookup_concurrency) {
  CheckpointCallback no_checkpoints;
  co_return co_await index_prepared_revision_paced(std::move(documents), Clock::duration::zero(),
                                                   Clock::duration::zero(), std::move(client), owner,
                                                   lookup_concurrency, std::nullopt, std::move(no_checkpoints));
}

asio::awaitable<Result<IndexReport>> index_planned_revision(QuickwitClient client, boost::uuids::uuid owner,
                                                            PlannedRevision plan, std::uint32_t lookup_concurrency) {
  CheckpointCallback no_checkpoints;
  co_return co_await index_planned_revision_paced(std::move(plan), Clock::duration::zero(), Clock::duration::zero(),
                                                  std::move(client), owner, lookup_concurrency, std::nullopt,
                                                  std::move(no_checkpoints));
}

}  // namespace norvane::search
