#pragma once

#include <zstd.h>

#include <string>
#include <string_view>

#include "search-engine/http_error.h"
#include "search-engine/sqlite.h"

namespace norvane::search_engine {

// Documents are stored compressed with zstd, as a blob; a text value is a document stored as it
// came (an index written before documents were compressed).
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

// The document in column `column` of the current row.
Outcome<std::string> stored_document(const Statement& row, int column);

}  // namespace norvane::search_engine
