#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "search/prepared_document.h"

namespace norvane::search {

// A revision's documents as they will be sent: a repeated message id counts once (the first
// document keeps it), and every document is written as JSON once, so the bytes hashed into the
// plan are the bytes sent. Planning needs nothing from the index, so it can be done ahead of the
// revision's turn on another thread.
struct PlannedRevision {
  // Every plan document's JSON and a line feed, back to back in plan order: a run of documents
  // sent together is an ingest body as it lies.
  std::string lines;
  std::vector<std::size_t> line_ends;  // where document i's line ends in `lines`
  std::vector<std::string> message_ids;
  std::string plan_hash;

  std::size_t size() const { return message_ids.size(); }
  // Document i's JSON with its line feed.
  std::string_view line(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : line_ends[i - 1];
    return std::string_view(lines).substr(begin, line_ends[i] - begin);
  }
  // The memory the plan holds, for bounding what is held ahead of its turn.
  std::uint64_t held_bytes() const;

  friend bool operator==(const PlannedRevision&, const PlannedRevision&) = default;
};

// Plans `documents` (consumed; each document's memory is released once it is written).
PlannedRevision plan_revision(std::vector<PreparedDocument> documents);

}  // namespace norvane::search
