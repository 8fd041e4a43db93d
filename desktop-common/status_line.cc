#include "desktop-common/status_line.h"

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;

const std::array<std::string_view, kStatusKindCount> kStatusKindNames{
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

namespace {

constexpr std::array<std::string_view, 5> kIndexMetricsFields{"progress", "checked", "changing", "new_messages", "errors"};
constexpr std::array<std::string_view, 2> kProgressFields{"completed", "total"};
constexpr std::array<std::string_view, 5> kUploadMetricsFields{"eligible", "checked", "uploaded", "unchanged", "changing"};

// Payload keys of each payload shape in writing order; the tag comes first in every list.
constexpr std::array<std::string_view, 1> kNoKeys{"kind"};
constexpr std::array<std::string_view, 2> kErrorKeys{"kind", "error"};
constexpr std::array<std::string_view, 2> kMetricsKeys{"kind", "metrics"};
constexpr std::array<std::string_view, 3> kMetricsErrorKeys{"kind", "metrics", "error"};
constexpr std::array<std::string_view, 5> kCoverageKeys{"kind", "backed_up", "eligible", "total", "changing"};
constexpr std::array<std::string_view, 2> kHostKeys{"kind", "host"};
constexpr std::array<std::string_view, 3> kHostErrorKeys{"kind", "host", "error"};

std::span<const std::string_view> keys_of(StatusPayload payload) {
  switch (payload) {
    case StatusPayload::none: return kNoKeys;
    case StatusPayload::error: return kErrorKeys;
    case StatusPayload::index_metrics:
    case StatusPayload::upload_metrics: return kMetricsKeys;
    case StatusPayload::index_metrics_error: return kMetricsErrorKeys;
    case StatusPayload::coverage: return kCoverageKeys;
    case StatusPayload::host: return kHostKeys;
    case StatusPayload::host_error: return kHostErrorKeys;
  }
  return kNoKeys;
}

Result<ProgressCount> read_progress(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kProgressFields, "struct ProgressCount"));
  ProgressCount out;
  out.completed = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(0))));
  out.total = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
  return out;
}

Result<IndexMetrics> read_index_metrics(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kIndexMetricsFields, "struct IndexMetrics"));
  IndexMetrics out;
  if (const Value* progress = f.optional(0)) out.progress = NORVANE_TRY(read_progress(*progress));
  out.checked = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
  out.changing = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
  out.new_messages = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(3))));
  out.errors = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(4))));
  return out;
}

Result<UploadMetrics> read_upload_metrics(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kUploadMetricsFields, "struct UploadMetrics"));
  UploadMetrics out;
  out.eligible = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(0))));
  out.checked = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
  out.uploaded = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
  out.unchanged = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(3))));
  out.changing = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(4))));
  return out;
}

}  // namespace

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

std::string_view to_string(StatusKind kind) { return kStatusKindNames[static_cast<std::size_t>(kind)]; }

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

StatusLine StatusLine::backup_result(const std::variant<BackupSummary, DesktopError>& outcome) {
  if (const auto* error = std::get_if<DesktopError>(&outcome)) {
    switch (error->kind()) {
      case DesktopError::Kind::not_logged_in: return of(StatusKind::sign_in_to_upload);
      case DesktopError::Kind::authentication_rejected: return of(StatusKind::session_expired);
      default: return failure(StatusKind::upload_failed, error->display());
    }
  }
  const auto& summary = std::get<BackupSummary>(outcome);
  if (summary.total == 0) return of(StatusKind::no_local_chats_to_upload);
  if (summary.total == summary.not_selected) return of(StatusKind::no_chats_selected);
  // A summary never leaves out more chats than it considered; saturate rather than wrap if one does.
  std::uint64_t eligible = summary.total > summary.not_selected ? summary.total - summary.not_selected : 0;
  return backup_coverage({summary.uploaded + summary.unchanged, eligible, summary.total, summary.changing});
}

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
  return false;
}

void append_json(std::string& out, const IndexMetrics& metrics) {
  ObjectWriter w(out);
  if (metrics.progress) {
    ObjectWriter p(w.key("progress"));
    p.u64("completed", metrics.progress->completed);
    p.u64("total", metrics.progress->total);
    p.end();
  } else {
    w.null("progress");
  }
  w.u64("checked", metrics.checked);
  w.u64("changing", metrics.changing);
  w.u64("new_messages", metrics.new_messages);
  w.u64("errors", metrics.errors);
  w.end();
}

void append_json(std::string& out, const UploadMetrics& metrics) {
  ObjectWriter w(out);
  w.u64("eligible", metrics.eligible);
  w.u64("checked", metrics.checked);
  w.u64("uploaded", metrics.uploaded);
  w.u64("unchanged", metrics.unchanged);
  w.u64("changing", metrics.changing);
  w.end();
}

void append_json(std::string& out, const StatusLine& line) {
  ObjectWriter w(out);
  w.text("kind", to_string(line.kind));
  switch (payload_of(line.kind)) {
    case StatusPayload::none: break;
    case StatusPayload::error: w.text("error", line.error); break;
    case StatusPayload::index_metrics: append_json(w.key("metrics"), line.index_metrics); break;
    case StatusPayload::index_metrics_error:
      append_json(w.key("metrics"), line.index_metrics);
      w.text("error", line.error);
      break;
    case StatusPayload::upload_metrics: append_json(w.key("metrics"), line.upload_metrics); break;
    case StatusPayload::coverage:
      w.u64("backed_up", line.coverage.backed_up);
      w.u64("eligible", line.coverage.eligible);
      w.u64("total", line.coverage.total);
      w.u64("changing", line.coverage.changing);
      break;
    case StatusPayload::host: append_json(w.key("host"), line.host); break;
    case StatusPayload::host_error:
      append_json(w.key("host"), line.host);
      w.text("error", line.error);
      break;
  }
  w.end();
}

Result<StatusLine> read_status_line(const Value& value) {
  auto kind = static_cast<StatusKind>(NORVANE_TRY(record::read_tag(value, "kind", kStatusKindNames, "struct StatusLine")));
  StatusPayload payload = payload_of(kind);
  auto f = NORVANE_TRY(Fields::of(value, keys_of(payload), "struct StatusLine"));
  StatusLine line = StatusLine::of(kind);
  switch (payload) {
    case StatusPayload::none: break;
    case StatusPayload::error: line.error = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1)))); break;
    case StatusPayload::index_metrics:
      line.index_metrics = NORVANE_TRY(read_index_metrics(*NORVANE_TRY(f.required(1))));
      break;
    case StatusPayload::index_metrics_error:
      line.index_metrics = NORVANE_TRY(read_index_metrics(*NORVANE_TRY(f.required(1))));
      line.error = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
      break;
    case StatusPayload::upload_metrics:
      line.upload_metrics = NORVANE_TRY(read_upload_metrics(*NORVANE_TRY(f.required(1))));
      break;
    case StatusPayload::coverage:
      line.coverage.backed_up = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
      line.coverage.eligible = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
      line.coverage.total = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(3))));
      line.coverage.changing = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(4))));
      break;
    case StatusPayload::host: line.host = NORVANE_TRY(read_mcp_target(*NORVANE_TRY(f.required(1)))); break;
    case StatusPayload::host_error:
      line.host = NORVANE_TRY(read_mcp_target(*NORVANE_TRY(f.required(1))));
      line.error = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(2))));
      break;
  }
  return line;
}

}  // namespace norvane::desktop
