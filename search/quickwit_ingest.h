#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "search/quickwit_document.h"

namespace norvane::search {

// The most bytes one ingest request body holds, line feeds included.
inline constexpr std::uint64_t kIngestLimitBytes = 10'485'760;

// When Quickwit makes an ingested batch searchable: "auto" answers at once, "wait_for" answers
// once the batch is committed.
enum class IngestCommit { auto_commit, wait_for };
std::string_view commit_text(IngestCommit commit);

// What one ingest request came to. `refused`: the engine answered 400, which it does only before
// writing any of the request (a line it refuses rolls the whole request back).
struct IngestAnswer {
  Status outcome;
  bool refused = false;
};

// A run of consecutive documents sent in one request: [begin, end).
struct IngestRange {
  std::size_t begin = 0;
  std::size_t end = 0;

  friend bool operator==(const IngestRange&, const IngestRange&) = default;
};

// Cuts the documents, in order, into request bodies of at most the ingest limit without
// splitting a document. Fails when one document alone is over the limit.
Result<std::vector<IngestRange>> ingest_batch_ranges(std::span<const QuickwitDocument> documents);

// The same cut of documents already written as JSON lines (each with its line feed);
// `message_id_of` names one over the limit.
Result<std::vector<IngestRange>> ingest_batch_ranges(std::span<const std::string_view> document_lines,
                                                     const std::function<std::string(std::size_t)>& message_id_of);

}  // namespace norvane::search
