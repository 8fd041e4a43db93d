#include "search-engine/stored_document.h"

namespace norvane::search_engine {

namespace {

// Fast levels: a document is small, and is written far more often than it is read.
constexpr int kLevel = 1;

// A decompression context takes about 96 KB: one made and freed for every document (as
// ZSTD_decompress does) cost more than decompressing a document of a few KB.
struct DecompressionContext {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~DecompressionContext() { ZSTD_freeDCtx(context); }
};

// Memory passes; it says nothing of the document.
Unexpected<HttpError> out_of_memory() { return Unexpected(HttpError{500, "zstd: out of memory", Passing::shortage}); }

}  // namespace

DocumentCompressor::DocumentCompressor() : context_(ZSTD_createCCtx()) {
  ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, kLevel);
  // The frame records the document's size, which reading needs, and its checksum, which reading
  // verifies (four bytes a document).
  ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1);
}

DocumentCompressor::~DocumentCompressor() { ZSTD_freeCCtx(context_); }

Outcome<std::string_view> DocumentCompressor::compress(std::string_view document) {
  if (context_ == nullptr) return out_of_memory();
  buffer_.resize(ZSTD_compressBound(document.size()));
  std::size_t size = ZSTD_compress2(context_, buffer_.data(), buffer_.size(), document.data(), document.size());
  if (ZSTD_isError(size)) return internal_error(std::string("zstd: ") + ZSTD_getErrorName(size));
  return std::string_view(buffer_.data(), size);
}

Outcome<std::string> stored_document(const Statement& row, int column) {
  sqlite3_stmt* stmt = row.get();
  if (sqlite3_column_type(stmt, column) != SQLITE_BLOB) return std::string(row.text(column));
  const void* data = sqlite3_column_blob(stmt, column);
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, column));
  unsigned long long length = ZSTD_getFrameContentSize(data, size);
  if (length == ZSTD_CONTENTSIZE_ERROR || length == ZSTD_CONTENTSIZE_UNKNOWN || length > kLongestDocument) {
    return internal_error(kDamagedDocument);
  }
  thread_local DecompressionContext reused;
  // Made again once memory allows, rather than failing the thread's every document for good.
  if (reused.context == nullptr) reused.context = ZSTD_createDCtx();
  if (reused.context == nullptr) return out_of_memory();
  std::string out(length, '\0');
  std::size_t written = ZSTD_decompressDCtx(reused.context, out.data(), out.size(), data, size);
  if (ZSTD_isError(written) || written != length) return internal_error(kDamagedDocument);
  return out;
}

}  // namespace norvane::search_engine
