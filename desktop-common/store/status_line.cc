/*
 * Builds status lines from their kind and payload, maps each kind to the payload it carries, and
 * turns the outcome of a backup run into its closing line. Each named constructor starts from
 * `of(kind)`, so only the payload fields it sets differ from their defaults. `payload_of` decides
 * what equality compares and, through `status_payload_table` in the header, which fields the codec
 * writes and reads. JSON output and parsing go through the codec schemas declared in the header.
 */
#include "desktop-common/store/status_line.h"

#include "common/codec/text.h"

namespace norvane::desktop {

// Kinds without a case, such as local_not_started or stopping, fall to `none`. A kind given a
// payload must be added here, or equality and the codec will ignore its fields.
StatusPayload payload_of(StatusKind kind) {
  switch (kind) {
    case StatusKind::local_unavailable:
    case StatusKind::search_service_stopped:
    case StatusKind::sign_out_failed:
    case StatusKind::upload_failed:
    case StatusKind::app_error:
    case StatusKind::cleanup_failed: return StatusPayload::error;
    case StatusKind::checking_indexed_chats:
    case StatusKind::local_indexing:
    case StatusKind::local_index_complete: return StatusPayload::index_metrics;
    case StatusKind::local_indexing_failed:
    case StatusKind::local_index_failed: return StatusPayload::index_metrics_error;
    case StatusKind::checking_backups:
    case StatusKind::upload_progress: return StatusPayload::upload_metrics;
    case StatusKind::backup_coverage: return StatusPayload::coverage;
    case StatusKind::connecting_agent: return StatusPayload::host;
    case StatusKind::agent_setup_failed: return StatusPayload::host_error;
    default: return StatusPayload::none;
  }
}

// Indexes the name table by the enumerator's value, so the table must list names in enum order.
std::string_view to_string(StatusKind kind) { return kStatusKindNames[static_cast<std::size_t>(kind)]; }

// The kind passed should be one whose payload includes an error; for any other kind, equality and
// the codec ignore the text.
StatusLine StatusLine::failure(StatusKind kind, std::string error) {
  StatusLine line = of(kind);
  line.error = std::move(error);
  return line;
}

StatusLine StatusLine::index(StatusKind kind, IndexMetrics metrics) {
  StatusLine line = of(kind);
  line.index_metrics = std::move(metrics);
  return line;
}

StatusLine StatusLine::index_failure(StatusKind kind, IndexMetrics metrics, std::string error) {
  StatusLine line = of(kind);
  line.index_metrics = std::move(metrics);
  line.error = std::move(error);
  return line;
}

StatusLine StatusLine::upload(StatusKind kind, UploadMetrics metrics) {
  StatusLine line = of(kind);
  line.upload_metrics = metrics;
  return line;
}

StatusLine StatusLine::backup_coverage(BackupCoverage counts) {
  StatusLine line = of(StatusKind::backup_coverage);
  line.coverage = counts;
  return line;
}

StatusLine StatusLine::connecting_agent(McpTarget host) {
  StatusLine line = of(StatusKind::connecting_agent);
  line.host = host;
  return line;
}

StatusLine StatusLine::agent_setup_failed(McpTarget host, std::string error) {
  StatusLine line = of(StatusKind::agent_setup_failed);
  line.host = host;
  line.error = std::move(error);
  return line;
}

// Sign-in and rejected-session errors get their own payload-less kinds; any other error becomes
// upload_failed carrying its display text.
StatusLine StatusLine::backup_result(const std::variant<BackupSummary, DesktopError>& outcome) {
  if (const auto* error = std::get_if<DesktopError>(&outcome)) {
    switch (error->kind()) {
      case DesktopError::Kind::not_logged_in: return of(StatusKind::sign_in_to_upload);
      case DesktopError::Kind::authentication_rejected: return of(StatusKind::session_expired);
      default: return failure(StatusKind::upload_failed, error->display());
    }
  }
  // The error case returned above, so the variant holds a summary here.
  const auto& summary = std::get<BackupSummary>(outcome);
  if (summary.total == 0) return of(StatusKind::no_local_chats_to_upload);
  // Every considered chat was left unselected, so there is nothing eligible to report coverage
  // for.
  if (summary.total == summary.not_selected) return of(StatusKind::no_chats_selected);
  // A summary never leaves out more chats than it considered; saturate rather than wrap if one does.
  std::uint64_t eligible = summary.total > summary.not_selected ? summary.total - summary.not_selected : 0;
  // Backed up counts uploaded plus unchanged chats. Example: total 10, not_selected 3, uploaded 5,
  // unchanged 1, changing 2 gives backed_up 6, eligible 7, total 10, changing 2.
  return backup_coverage({summary.uploaded + summary.unchanged, eligible, summary.total, summary.changing});
}

// Once the kinds match, only the fields of that kind's payload are compared. Two upload_failed
// lines with equal errors but different index_metrics are therefore equal.
bool operator==(const StatusLine& a, const StatusLine& b) {
  if (a.kind != b.kind) return false;
  switch (payload_of(a.kind)) {
    case StatusPayload::none: return true;
    case StatusPayload::error: return a.error == b.error;
    case StatusPayload::index_metrics: return a.index_metrics == b.index_metrics;
    case StatusPayload::index_metrics_error: return a.index_metrics == b.index_metrics && a.error == b.error;
    case StatusPayload::upload_metrics: return a.upload_metrics == b.upload_metrics;
    case StatusPayload::coverage: return a.coverage == b.coverage;
    case StatusPayload::host: return a.host == b.host;
    case StatusPayload::host_error: return a.host == b.host && a.error == b.error;
  }
  // Reached only for a StatusPayload value outside its named enumerators, since every named one
  // returns in the switch.
  return false;
}

// Each overload hands the value to the codec schema of its type from the header.
void append_json(std::string& out, const IndexMetrics& metrics) { codec::append_text(metrics, out); }
void append_json(std::string& out, const UploadMetrics& metrics) { codec::append_text(metrics, out); }
void append_json(std::string& out, const StatusLine& line) { codec::append_text(line, out); }

// Decodes with the same schema `append_json` writes with, so a written line reads back as an equal
// line.
Result<StatusLine> read_status_line(const Value& value) { return codec::read<StatusLine>(value); }

}  // namespace norvane::desktop
