/*
 * Defines the status line shown for each area of the service, its counter payloads, and its JSON
 * form. A `StatusKind` names the state, and `payload_of` maps it to a `StatusPayload` that fixes
 * which `StatusLine` fields mean anything. The codec schema for `StatusLine` uses that same
 * mapping, through `status_payload_table`, to pick the field list it writes and reads. The enum,
 * `kStatusKindCount` and `kStatusKindNames` must stay in step, because names are looked up by
 * enumerator value.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/model/backup_summary.h"
#include "desktop-common/store/service_state.h"

namespace norvane::desktop {

// How many of a known total are done.
struct ProgressCount {
  std::uint64_t completed = 0;
  std::uint64_t total = 0;
  friend bool operator==(const ProgressCount&, const ProgressCount&) = default;
};

// The counters of a local indexing pass.
struct IndexMetrics {
  // Absent when no progress is being counted. The codec writes it as null when absent.
  std::optional<ProgressCount> progress;
  std::uint64_t checked = 0;
  std::uint64_t changing = 0;
  std::uint64_t new_messages = 0;
  std::uint64_t errors = 0;
  friend bool operator==(const IndexMetrics&, const IndexMetrics&) = default;
};

// The counters of a backup check or backup run.
struct UploadMetrics {
  // Filled from a `BackupSummary` while a backup check or run is in progress.
  std::uint64_t eligible = 0;
  std::uint64_t checked = 0;
  std::uint64_t uploaded = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t changing = 0;
  friend bool operator==(const UploadMetrics&, const UploadMetrics&) = default;
};

// The four counts of a backup_coverage line.
struct BackupCoverage {
  // Built by `StatusLine::backup_result`. backed_up is uploaded plus unchanged, and eligible is
  // total minus chats not selected.
  std::uint64_t backed_up = 0;
  std::uint64_t eligible = 0;
  std::uint64_t total = 0;
  std::uint64_t changing = 0;
  friend bool operator==(const BackupCoverage&, const BackupCoverage&) = default;
};

// The value order is the index into `kStatusKindNames`. A new kind needs its name at the same
// position and an updated count.
enum class StatusKind : std::uint8_t {
  local_not_started,
  discovering_chats,
  local_unavailable,
  search_service_stopped,
  search_service_starting,
  stopping,
  checking_indexed_chats,
  local_indexing,
  local_indexing_failed,
  local_index_complete,
  local_index_failed,
  checking_backups,
  upload_progress,
  no_local_chats_to_upload,
  no_chats_selected,
  sign_in_to_upload,
  signing_out,
  signed_out,
  sign_out_failed,
  session_expired,
  backup_coverage,
  upload_failed,
  updating_chats,
  checking_saved_copies,
  upload_check_complete,
  agent_setup_unavailable,
  connecting_agent,
  agent_setup_updated,
  agent_setup_failed,
  app_error,
  cleanup_failed,
};
// Must equal the number of `StatusKind` enumerators and of names listed below.
inline constexpr std::size_t kStatusKindCount = 31;
// Listed in enum order. These are the spellings `to_string` returns and the codec uses for the
// "kind" field.
inline constexpr std::array<std::string_view, kStatusKindCount> kStatusKindNames{
    "local_not_started",      "discovering_chats",     "local_unavailable",
    "search_service_stopped", "search_service_starting", "stopping",
    "checking_indexed_chats", "local_indexing",        "local_indexing_failed",
    "local_index_complete",   "local_index_failed",    "checking_backups",
    "upload_progress",        "no_local_chats_to_upload", "no_chats_selected",
    "sign_in_to_upload",      "signing_out",           "signed_out",
    "sign_out_failed",        "session_expired",       "backup_coverage",
    "upload_failed",          "updating_chats",        "checking_saved_copies",
    "upload_check_complete",  "agent_setup_unavailable", "connecting_agent",
    "agent_setup_updated",    "agent_setup_failed",    "app_error",
    "cleanup_failed",
};

// What a status line carries besides its kind, fixed by the kind.
enum class StatusPayload : std::uint8_t {
  // This order is also the order of the field lists passed to the `StatusLine` schema.
  none,
  error,
  index_metrics,
  index_metrics_error,
  upload_metrics,
  coverage,
  host,
  host_error,
};
StatusPayload payload_of(StatusKind kind);

// One line of state for an area of the service. Only the fields of the kind's payload are
// meaningful; the constructors leave the others at their defaults and equality ignores them.
struct StatusLine {
  // A default-constructed line is local_not_started with every payload field at its default.
  StatusKind kind = StatusKind::local_not_started;
  std::string error;
  IndexMetrics index_metrics;
  UploadMetrics upload_metrics;
  BackupCoverage coverage;
  // Meaningful only for the host and host_error payloads.
  McpTarget host = McpTarget::codex;

  // Kinds without payload.
  static StatusLine of(StatusKind kind) {
    StatusLine line;
    line.kind = kind;
    return line;
  }
  // Each constructor sets the kind and only its payload's fields; the kind passed should have the
  // payload the constructor fills.
  static StatusLine failure(StatusKind kind, std::string error);
  static StatusLine index(StatusKind kind, IndexMetrics metrics);
  static StatusLine index_failure(StatusKind kind, IndexMetrics metrics, std::string error);
  static StatusLine upload(StatusKind kind, UploadMetrics metrics);
  static StatusLine backup_coverage(BackupCoverage counts);
  static StatusLine connecting_agent(McpTarget host);
  static StatusLine agent_setup_failed(McpTarget host, std::string error);

  // The line that ends a backup run: its summary, or the error that ended it.
  static StatusLine backup_result(const std::variant<BackupSummary, DesktopError>& outcome);

  friend bool operator==(const StatusLine& a, const StatusLine& b);
};

std::string_view to_string(StatusKind kind);

// The kind is encoded as its name from `kStatusKindNames`.
constexpr auto codec_schema(codec::Type<StatusKind>) { return codec::strings<StatusKind>(kStatusKindNames); }

constexpr auto codec_schema(codec::Type<ProgressCount>) {
  // Both counts are required keys of the JSON object.
  return codec::record<ProgressCount>("struct ProgressCount", codec::open,
                                      codec::required("completed", &ProgressCount::completed),
                                      codec::required("total", &ProgressCount::total))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<IndexMetrics>) {
  using M = IndexMetrics;
  // `progress` uses `null_when_none`, so an absent count is written as null. All other counters
  // are required.
  return codec::record<M>("struct IndexMetrics", codec::open, codec::null_when_none("progress", &M::progress),
                          codec::required("checked", &M::checked), codec::required("changing", &M::changing),
                          codec::required("new_messages", &M::new_messages), codec::required("errors", &M::errors))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<UploadMetrics>) {
  using M = UploadMetrics;
  return codec::record<M>("struct UploadMetrics", codec::open, codec::required("eligible", &M::eligible),
                          codec::required("checked", &M::checked), codec::required("uploaded", &M::uploaded),
                          codec::required("unchanged", &M::unchanged), codec::required("changing", &M::changing))
      .objects_only();
}

// The kind selects the payload's table (the order of StatusPayload).
inline std::size_t status_payload_table(StatusKind kind) { return static_cast<std::size_t>(payload_of(kind)); }

// The "kind" field selects the n-th field list below, where n is the value of its `StatusPayload`.
// For example, local_index_failed maps to index_metrics_error and uses "metrics" plus "error".
// Index and upload counters share the key "metrics", so the kind decides which struct it holds.
// The coverage counts appear as flat top-level keys.
constexpr auto codec_schema(codec::Type<StatusLine>) {
  using L = StatusLine;
  using C = BackupCoverage;
  return codec::selected<L>(
      "struct StatusLine", "kind", &L::kind, status_payload_table, codec::fields<L>(),
      codec::fields<L>(codec::required("error", &L::error)),
      codec::fields<L>(codec::required("metrics", &L::index_metrics)),
      codec::fields<L>(codec::required("metrics", &L::index_metrics), codec::required("error", &L::error)),
      codec::fields<L>(codec::required("metrics", &L::upload_metrics)),
      codec::member_fields(&L::coverage, codec::required("backed_up", &C::backed_up),
                           codec::required("eligible", &C::eligible), codec::required("total", &C::total),
                           codec::required("changing", &C::changing)),
      codec::fields<L>(codec::required("host", &L::host)),
      codec::fields<L>(codec::required("host", &L::host), codec::required("error", &L::error)));
}

// Writes through the schemas above; a status line writes only its kind's payload fields.
void append_json(std::string& out, const StatusLine& line);
void append_json(std::string& out, const IndexMetrics& metrics);
void append_json(std::string& out, const UploadMetrics& metrics);

// Parses a line with the same schema, returning the codec's error when the value does not fit.
Result<StatusLine> read_status_line(const common::json::Value& value);

}  // namespace norvane::desktop
