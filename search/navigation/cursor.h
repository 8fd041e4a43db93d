#pragma once

#include <boost/uuid/uuid.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec/record.h"
#include "common-api/navigation.h"
#include "common-api/online_records.h"
#include "common/codec/codec.h"
#include "common/result.h"

// Continuation cursors: opaque JSON texts bound by a digest to the request that produced them, so
// that a cursor cannot be replayed against another path, view or index.
namespace norvane::search::navigation {

inline constexpr std::size_t kMaxCursorBytes = 8'191;
inline constexpr std::uint64_t kMaxCursorOffset = 100'000'000;

// The history search's batch number. Null reads as 0, as an older writer wrote it.
struct CursorBatch {
  std::uint64_t value = 0;
  friend bool operator==(const CursorBatch&, const CursorBatch&) = default;
};

}  // namespace norvane::search::navigation

namespace norvane::common::codec {

template <>
struct Codec<search::navigation::CursorBatch> {
  static Status read(const Value& v, search::navigation::CursorBatch& out, Context cx) {
    if (v.is_null()) {
      out.value = 0;
      return {};
    }
    return Codec<std::uint64_t>::read(v, out.value, cx);
  }
  static Value write(const search::navigation::CursorBatch& batch) { return Value(batch.value); }
  static bool matches(const search::navigation::CursorBatch& batch, const Value& v) {
    return v.is_null() ? batch.value == 0 : Codec<std::uint64_t>::matches(batch.value, v);
  }
};

}  // namespace norvane::common::codec

namespace norvane::search::navigation {

// Where a context scan stands between two calls.
struct ScanContext {
  std::vector<std::string> previous;  // ids of the last units before the chunk, oldest first
  bool found = false;
  std::uint64_t following = 0;  // units after the chunk already returned

  friend bool operator==(const ScanContext&, const ScanContext&) = default;
};

struct Cursor {
  std::uint8_t version = 1;
  std::string binding;
  std::uint64_t offset = 0;
  std::optional<ScanContext> context;
  CursorBatch batch;

  friend bool operator==(const Cursor&, const Cursor&) = default;
};

constexpr auto codec_schema(common::codec::Type<ScanContext>) {
  namespace codec = common::codec;
  return codec::record<ScanContext>("struct ScanContext", codec::closed,
                                    codec::required("previous", &ScanContext::previous),
                                    codec::required("found", &ScanContext::found),
                                    codec::required("following", &ScanContext::following))
      .objects_only();
}

constexpr auto codec_schema(common::codec::Type<Cursor>) {
  namespace codec = common::codec;
  return codec::record<Cursor>("struct Cursor", codec::closed, codec::required("version", &Cursor::version),
                               codec::required("binding", &Cursor::binding), codec::required("offset", &Cursor::offset),
                               codec::omitted_when_none("context", &Cursor::context),
                               codec::defaulted("batch", &Cursor::batch))
      .objects_only();
}

// Compact JSON in key order, "context" left out when absent.
std::string write_cursor(const Cursor& cursor);
// A cursor record read strictly: a repeated or unknown key fails, as does a missing required one.
Result<Cursor> read_cursor(std::string_view text);

// {"version":1,"binding":…,"offset":…,"batch":0}.
std::string cursor(std::string_view binding, std::uint64_t offset);

// The offset of a request's cursor, checked against the request's binding; 0 without a cursor.
Result<std::uint64_t> offset(const std::optional<std::string>& cursor_text, std::string_view binding);

// The binding of a history read: BLAKE3 over [user, path, view, before, after].
std::string read_binding(const boost::uuids::uuid& user, const common_api::HistoryReadRequest& request);

// The values of a history search that its cursor is bound to.
struct SearchBindingValues {
  std::string_view query;
  const std::vector<common_api::ChatRef>* chats = nullptr;
  const std::optional<common_api::ProjectId>* project_id = nullptr;
  const std::optional<std::string>* path = nullptr;
  bool include_norvane = false;
  std::uint64_t limit = 0;
};

// BLAKE3 over [user, query, chats, project id, path, include flag, limit].
std::string search_binding(const boost::uuids::uuid& user, const SearchBindingValues& values);

}  // namespace norvane::search::navigation
