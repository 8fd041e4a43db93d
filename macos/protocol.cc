#include "macos/protocol.h"

#include "common/codec/text.h"
#include "common/json/reader.h"

namespace norvane::macos {

using common::json::Value;

Status AppSnapshotCodec::read(const Value& v, desktop::AppSnapshot& out, codec::Context) {
  auto snapshot = desktop::read_app_snapshot(v);
  if (!snapshot) return codec::fail_with(std::move(snapshot).error());
  out = std::move(*snapshot);
  return {};
}

namespace {

template <typename T>
Result<T> read_line_record(std::string_view line) {
  Value value = NORVANE_TRY(common::json::read(line, common::json::kOwnLine));
  return codec::read<T>(value);
}

}  // namespace

Result<WorkerBootstrap> read_worker_bootstrap(std::string_view line) { return read_line_record<WorkerBootstrap>(line); }
Result<WorkerRequest> read_worker_request(std::string_view line) { return read_line_record<WorkerRequest>(line); }
Result<WorkerUpdate> read_worker_update(std::string_view line) { return read_line_record<WorkerUpdate>(line); }

Status append_json(std::string& out, const Config& config) {
  if (config.binary) NORVANE_CHECK(check_utf8_path(*config.binary));
  codec::append_text(config, out);
  return {};
}

Status append_json(std::string& out, const WorkerBootstrap& bootstrap) {
  // Checked first, so a failure leaves `out` as it was.
  NORVANE_CHECK(check_writable(bootstrap.paths));
  if (bootstrap.runtime.binary) NORVANE_CHECK(check_utf8_path(*bootstrap.runtime.binary));
  codec::append_text(bootstrap, out);
  return {};
}

void append_json(std::string& out, const WorkerRequest& request) { codec::append_text(request, out); }

// Written by hand around the snapshot, whose own writer can fail (a path that is not UTF-8).
Status append_json(std::string& out, const WorkerUpdate& update) {
  std::size_t start = out.size();
  out.append("{\"processed\":");
  out.append(std::to_string(update.processed));
  out.append(",\"snapshot\":");
  if (Status written = desktop::append_json(out, update.snapshot); !written) {
    out.resize(start);
    return written;
  }
  out.push_back('}');
  return {};
}

}  // namespace norvane::macos
