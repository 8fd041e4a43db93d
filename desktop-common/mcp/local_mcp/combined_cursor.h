#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "common-api/navigation.h"
#include "common/codec/record.h"
#include "common/result.h"

namespace norvane::desktop::local_mcp {

inline constexpr std::size_t kMaxCombinedCursorBytes = 4'096;

// Where a search_project_history search stands: the local half's navigation cursor, the online
// service's cursor, and which halves are done. Bound to the search by a digest of its request.
struct CombinedCursor {
  std::string binding;
  std::optional<std::string> local;
  std::optional<std::string> remote;
  bool local_done = false;
  bool remote_done = false;

  // The cursor that continues `cursor_text` for `request` (whose own cursor is none), or a fresh
  // one without a text.
  static Result<CombinedCursor, std::string> for_request(const common_api::HistorySearchRequest& request,
                                                         const std::optional<std::string>& cursor_text);
  // Compact JSON, keys in table order.
  std::string text() const;

  friend bool operator==(const CombinedCursor&, const CombinedCursor&) = default;
};

constexpr auto codec_schema(common::codec::Type<CombinedCursor>) {
  namespace codec = common::codec;
  using R = CombinedCursor;
  return codec::record<R>("struct CombinedCursor", codec::closed, codec::required("binding", &R::binding),
                          codec::null_when_none("local", &R::local), codec::null_when_none("remote", &R::remote),
                          codec::required("local_done", &R::local_done), codec::required("remote_done", &R::remote_done))
      .objects_only();
}

// BLAKE3 (lowercase hex) of the request written compactly, its cursor left none.
std::string search_request_binding(common_api::HistorySearchRequest request);

}  // namespace norvane::desktop::local_mcp
