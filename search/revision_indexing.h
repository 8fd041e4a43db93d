#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/result.h"
#include "search/planned_revision.h"
#include "search/prepared_document.h"
#include "search/quickwit_client.h"

namespace norvane::search {

// What one call did with a revision's documents; the two add up to the plan's documents.
struct IndexReport {
  std::uint64_t new_documents = 0;       // sent to Quickwit by this call
  std::uint64_t existing_documents = 0;  // skipped: before the resume position or already indexed

  friend bool operator==(const IndexReport&, const IndexReport&) = default;
};

inline constexpr std::uint32_t kMaxLookupConcurrency = 16;
// The background indexer looks a chat's message ids up this many requests at a time.
inline constexpr std::uint32_t kIndexerLookupConcurrency = 2;

// Receives each position Quickwit has committed up to; an empty callback receives nothing.
using CheckpointCallback = std::function<boost::asio::awaitable<void>(ResumePosition)>;

// Writes a revision's documents into the owner's index, sending only those whose message ids the
// index does not hold yet.
boost::asio::awaitable<Result<IndexReport>> index_prepared_revision(QuickwitClient client,
                                                                    boost::uuids::uuid owner,
                                                                    std::vector<PreparedDocument> documents,
                                                                    std::uint32_t lookup_concurrency);

// The general form: pauses between lookups and between ingest requests, resumes from a saved
// position made for the same plan, and reports a position after every batch Quickwit committed.
// Lookup tasks still in flight are cancelled when the call fails or is dropped.
boost::asio::awaitable<Result<IndexReport>> index_prepared_revision_paced(
    std::vector<PreparedDocument> documents, std::chrono::steady_clock::duration lookup_pacing,
    std::chrono::steady_clock::duration ingest_pacing, QuickwitClient client, boost::uuids::uuid owner,
    std::uint32_t lookup_concurrency, std::optional<ResumePosition> saved, CheckpointCallback checkpoint);

// The same for a revision planned beforehand (see planned_revision.h), so that the call goes
// straight to the lookups.
boost::asio::awaitable<Result<IndexReport>> index_planned_revision(QuickwitClient client, boost::uuids::uuid owner,
                                                                   PlannedRevision plan,
                                                                   std::uint32_t lookup_concurrency);
boost::asio::awaitable<Result<IndexReport>> index_planned_revision_paced(
    PlannedRevision plan, std::chrono::steady_clock::duration lookup_pacing,
    std::chrono::steady_clock::duration ingest_pacing, QuickwitClient client, boost::uuids::uuid owner,
    std::uint32_t lookup_concurrency, std::optional<ResumePosition> saved, CheckpointCallback checkpoint);

// The ids among `pending_ids` that the index holds, asked in chunks of at most 64 with up to
// `concurrency` lookups in flight; with pacing, one lookup at a time with the delay between them.
boost::asio::awaitable<Result<std::set<std::string>>> lookup_existing_message_ids(
    QuickwitClient client, std::string index_id, std::vector<std::string> pending_ids, std::uint32_t concurrency,
    std::chrono::steady_clock::duration pacing);

}  // namespace norvane::search
