#pragma once

#include <zstd.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "search-engine/http_error.h"
#include "search-engine/sqlite.h"

namespace norvane::search_engine {

// Documents are stored compressed with zstd, as a blob; a text value is a document stored as it
// came (an index written before documents were compressed). Each frame written carries zstd's
// checksum of the document: SQLite checks its pages' structure, never the bytes of a blob, so a
// garbled byte inside one would otherwise decompress to other text. Frames written before the
// checksum read as they are.
class DocumentCompressor {
 public:
  DocumentCompressor();
  ~DocumentCompressor();
  DocumentCompressor(const DocumentCompressor&) = delete;
  DocumentCompressor& operator=(const DocumentCompressor&) = delete;

  // The compressed form of `document`, valid until the next call.
  Outcome<std::string_view> compress(std::string_view document);

 private:
  ZSTD_CCtx* context_;
  std::string buffer_;
};

// The document in column `column` of the current row. A document that does not decompress, or
// whose frame's checksum disagrees with what it decompresses to, fails with `kDamagedDocument`:
// its shard's storage is at fault, and its text is never handed out changed.
Outcome<std::string> stored_document(const Statement& row, int column);

inline constexpr const char* kDamagedDocument = "a stored document is damaged";

// A document is a line of an ingest request, so none is longer than a request's body: a frame that
// says it holds more is damaged, and is never given the memory it asks for.
inline constexpr std::uint64_t kLongestDocument = 10 * 1024 * 1024;

}  // namespace norvane::search_engine
