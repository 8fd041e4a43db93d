/*
 * Models each service status as a variant whose alternative index is its StatusKind, with the
 * payload structs shared among kinds, and declares the phase, texts, metrics, progress, diagnostic
 * and action that the interface derives from a line. Several kinds share one payload type, so the
 * payload alone cannot pick an alternative: lines are built through the static builders or
 * std::in_place_index, and kind() reads the index back. The StatusKind enumerators, the variant's
 * alternatives and the codec's tag names are three parallel lists that must keep the same order
 * and length. The codec schemas at the end describe each payload record and the whole line as a
 * record tagged by its "kind" name.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/codec/codec.h"
#include "ui/records/agents.h"

// The service's status lines (local index, online backup, account, agent setup) and every text
// the interface derives from them. A line carries only its kind and that kind's counts or error.
namespace norvane::ui {

// A completed-of-total pair, held optionally by IndexMetrics and returned by
// StatusLine::progress().
struct ProgressCount {
  std::int64_t completed = 0;
  std::int64_t total = 0;
  friend bool operator==(const ProgressCount&, const ProgressCount&) = default;
};

// Counts for the indexing kinds; progress is the one optional member and the only one the schema
// below omits when absent.
struct IndexMetrics {
  std::optional<ProgressCount> progress;
  std::int64_t checked = 0;
  std::int64_t changing = 0;
  std::int64_t new_messages = 0;
  std::int64_t errors = 0;
  friend bool operator==(const IndexMetrics&, const IndexMetrics&) = default;
};

// Counts for checking_backups and upload_progress, the two kinds whose data is
// status_data::Upload.
struct UploadMetrics {
  std::int64_t eligible = 0;
  std::int64_t checked = 0;  // read, shown nowhere
  std::int64_t uploaded = 0;
  std::int64_t unchanged = 0;
  std::int64_t changing = 0;
  friend bool operator==(const UploadMetrics&, const UploadMetrics&) = default;
};

// The data a status kind carries; several kinds share one shape.
namespace status_data {
// Data of the 15 kinds that carry nothing, from local_not_started and discovering_chats to
// stopping.
struct None {
  friend bool operator==(const None&, const None&) = default;
};
// Data of six kinds: local_unavailable, search_service_stopped, sign_out_failed, upload_failed,
// app_error and cleanup_failed.
struct Failure {
  std::string error;
  friend bool operator==(const Failure&, const Failure&) = default;
};
// Data of checking_indexed_chats, local_indexing and local_index_complete.
struct Index {
  IndexMetrics metrics;
  friend bool operator==(const Index&, const Index&) = default;
};
// Data of local_indexing_failed and local_index_failed; with the six Failure kinds and
// agent_setup_failed these make the nine kinds carrying error text.
struct IndexFailure {
  IndexMetrics metrics;
  std::string error;
  friend bool operator==(const IndexFailure&, const IndexFailure&) = default;
};
struct Upload {
  UploadMetrics metrics;
  friend bool operator==(const Upload&, const Upload&) = default;
};
// Data of backup_coverage alone, which is why the coverage builder takes no kind.
struct Coverage {
  std::int64_t backed_up = 0;
  std::int64_t eligible = 0;
  std::int64_t total = 0;
  std::int64_t changing = 0;
  friend bool operator==(const Coverage&, const Coverage&) = default;
};
struct Host {
  // Defaults to codex, so a connecting_agent line built without a host names codex.
  McpHost host = McpHost::codex;
  friend bool operator==(const Host&, const Host&) = default;
};
// Data of agent_setup_failed alone.
struct HostFailure {
  McpHost host = McpHost::codex;
  std::string error;
  friend bool operator==(const HostFailure&, const HostFailure&) = default;
};
}  // namespace status_data

// The 31 kinds, in declaration order (the order of the variant's alternatives below).
enum class StatusKind : std::uint8_t {
  local_not_started,
  discovering_chats,
  checking_indexed_chats,
  local_indexing,
  local_indexing_failed,
  local_index_complete,
  local_index_failed,
  local_unavailable,
  search_service_stopped,
  search_service_starting,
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
  stopping,
};
// Must equal both the enumerator count and the number of variant alternatives; kind() casts the
// index with no range check.
inline constexpr std::size_t kStatusKindCount = 31;

using StatusVariant = std::variant<
    status_data::None, status_data::None, status_data::Index, status_data::Index, status_data::IndexFailure,
    status_data::Index, status_data::IndexFailure, status_data::Failure, status_data::Failure, status_data::None,
    status_data::Upload, status_data::Upload, status_data::None, status_data::None, status_data::None,
    status_data::None, status_data::None, status_data::Failure, status_data::None, status_data::Coverage,
    status_data::Failure, status_data::None, status_data::None, status_data::None, status_data::None,
    status_data::Host, status_data::None, status_data::HostFailure, status_data::Failure, status_data::Failure,
    status_data::None>;

// Only idle counts as inactive in active(); working, warning and unavailable all make a line
// active.
enum class Phase : std::uint8_t { idle, working, warning, unavailable };

struct StatusMetric {
  std::string label;
  std::string value;
  bool shows_diagnostic = false;
  friend bool operator==(const StatusMetric&, const StatusMetric&) = default;
};

// Why agent setup needs the user; `failed` carries exactly one host.
struct AgentSetupAttention {
  // Only failed has a named builder, and it always holds exactly one host.
  enum class Kind : std::uint8_t { missing, repair, check_failed, mixed, failed };
  Kind kind = Kind::missing;
  std::vector<McpHost> hosts;

  static AgentSetupAttention failed(McpHost host) { return {Kind::failed, {host}}; }
  std::string title() const;   // "Connect Codex and Claude Code"
  std::string detail() const;  // "Open Settings to check Codex and Claude Code."
  friend bool operator==(const AgentSetupAttention&, const AgentSetupAttention&) = default;
};

// What a status asks the user to do; only `open_settings` carries an attention.
struct StatusAction {
  enum class Kind : std::uint8_t { open_settings, sign_in, retry_scan, retry_sign_out, restart_search_service, view_error };
  Kind kind = Kind::view_error;
  AgentSetupAttention attention;

  // Leaves attention at its defaults (Kind::missing, no hosts); because equality compares
  // attention too, two actions built this way with the same kind are equal.
  static StatusAction of(Kind kind) { return {kind, {}}; }
  static StatusAction open_settings(AgentSetupAttention attention) { return {Kind::open_settings, std::move(attention)}; }
  std::string_view button_title() const;
  friend bool operator==(const StatusAction&, const StatusAction&) = default;
};

// Inherits the variant's constructors, but with repeated payload types a bare payload such as
// status_data::None cannot select an alternative, so callers pass std::in_place_index or use the
// builders below.
struct StatusLine : StatusVariant {
  using StatusVariant::StatusVariant;
  // Value-initializes alternative 0, which is local_not_started with None data.
  StatusLine() = default;

  // Works only because the enum order equals the alternative order; for example, index 19 is
  // backup_coverage, and its alternative is Coverage.
  StatusKind kind() const { return static_cast<StatusKind>(index()); }

  // Builders for code and tests: the kind with its data left at their defaults, then filled.
  static StatusLine of(StatusKind kind);
  static StatusLine failure(StatusKind kind, std::string error);
  // Index kinds have no error field and IndexFailure kinds have one, which is why the error
  // defaults to empty.
  static StatusLine indexing(StatusKind kind, IndexMetrics metrics, std::string error = {});
  static StatusLine upload(StatusKind kind, UploadMetrics metrics);
  static StatusLine coverage(std::int64_t backed_up, std::int64_t eligible, std::int64_t total, std::int64_t changing);
  static StatusLine host(StatusKind kind, McpHost host, std::string error = {});

  // Const: it returns a new line and leaves this one unchanged.
  StatusLine with_upload(UploadMetrics metrics) const;

  // The kind's data, where the kind carries it.
  const std::string* error_text() const;
  const IndexMetrics* index_metrics() const;
  const UploadMetrics* upload_metrics() const;
  const status_data::Coverage* coverage_counts() const;
  std::optional<McpHost> agent() const;

  Phase phase() const;
  std::string title() const;
  std::string detail() const;
  std::vector<StatusMetric> metrics() const;
  std::optional<ProgressCount> progress() const;
  // The line's own error text for the nine kinds that carry one.
  std::optional<std::string> diagnostic() const;
  std::optional<StatusAction> required_action() const;
  // Not in the idle phase.
  bool active() const { return phase() != Phase::idle; }

  // Variant equality compares the index first, so local_indexing and local_index_complete with
  // identical metrics are still unequal.
  friend bool operator==(const StatusLine& a, const StatusLine& b) {
    return static_cast<const StatusVariant&>(a) == static_cast<const StatusVariant&>(b);
  }
};

std::string_view text_of(StatusKind kind);

// --- Tables ------------------------------------------------------------------------------------

namespace c = common::codec;

constexpr auto codec_schema(c::Type<ProgressCount>) {
  return c::record<ProgressCount>("ProgressCount", c::open, c::required("completed", &ProgressCount::completed),
                                  c::required("total", &ProgressCount::total));
}
// progress is left out of the written record when it is unset; every other count is required.
constexpr auto codec_schema(c::Type<IndexMetrics>) {
  return c::record<IndexMetrics>("IndexMetrics", c::open, c::omitted_when_none("progress", &IndexMetrics::progress),
                                 c::required("checked", &IndexMetrics::checked),
                                 c::required("changing", &IndexMetrics::changing),
                                 c::required("new_messages", &IndexMetrics::new_messages),
                                 c::required("errors", &IndexMetrics::errors));
}
constexpr auto codec_schema(c::Type<UploadMetrics>) {
  return c::record<UploadMetrics>("UploadMetrics", c::open, c::required("eligible", &UploadMetrics::eligible),
                                  c::required("checked", &UploadMetrics::checked),
                                  c::required("uploaded", &UploadMetrics::uploaded),
                                  c::required("unchanged", &UploadMetrics::unchanged),
                                  c::required("changing", &UploadMetrics::changing));
}
namespace status_data {
constexpr auto codec_schema(c::Type<None>) { return c::record<None>("None", c::open); }
constexpr auto codec_schema(c::Type<Failure>) {
  return c::record<Failure>("Failure", c::open, c::required("error", &Failure::error));
}
constexpr auto codec_schema(c::Type<Index>) {
  return c::record<Index>("Index", c::open, c::required("metrics", &Index::metrics));
}
constexpr auto codec_schema(c::Type<IndexFailure>) {
  return c::record<IndexFailure>("IndexFailure", c::open, c::required("metrics", &IndexFailure::metrics),
                                 c::required("error", &IndexFailure::error));
}
constexpr auto codec_schema(c::Type<Upload>) {
  return c::record<Upload>("Upload", c::open, c::required("metrics", &Upload::metrics));
}
constexpr auto codec_schema(c::Type<Coverage>) {
  return c::record<Coverage>("Coverage", c::open, c::required("backed_up", &Coverage::backed_up),
                             c::required("eligible", &Coverage::eligible), c::required("total", &Coverage::total),
                             c::required("changing", &Coverage::changing));
}
constexpr auto codec_schema(c::Type<Host>) { return c::record<Host>("Host", c::open, c::required("host", &Host::host)); }
constexpr auto codec_schema(c::Type<HostFailure>) {
  return c::record<HostFailure>("HostFailure", c::open, c::required("host", &HostFailure::host),
                                c::required("error", &HostFailure::error));
}
}  // namespace status_data

// Writes and reads a line keyed by "kind"; the name list is in StatusKind order, one per
// alternative, so adding a kind means inserting it at the same position in the enum, the variant
// and this list.
constexpr auto codec_schema(c::Type<StatusLine>) {
  return c::tagged<StatusLine>(
      "StatusLine", "kind",
      {"local_not_started",      "discovering_chats",     "checking_indexed_chats",   "local_indexing",
       "local_indexing_failed",  "local_index_complete",  "local_index_failed",       "local_unavailable",
       "search_service_stopped", "search_service_starting", "checking_backups",       "upload_progress",
       "no_local_chats_to_upload", "no_chats_selected",   "sign_in_to_upload",        "signing_out",
       "signed_out",             "sign_out_failed",       "session_expired",          "backup_coverage",
       "upload_failed",          "updating_chats",        "checking_saved_copies",    "upload_check_complete",
       "agent_setup_unavailable", "connecting_agent",     "agent_setup_updated",      "agent_setup_failed",
       "app_error",              "cleanup_failed",        "stopping"});
}

}  // namespace norvane::ui
