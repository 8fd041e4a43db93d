#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"
#include "desktop-common/store/app_snapshot.h"
#include "macos/paths.h"
#include "macos/ui_action.h"

// The records of the parent-worker line protocol: the worker's bootstrap and the parent's requests
// on the worker's standard input, the worker's updates on its standard output. Each is one compact
// JSON object per line, read strictly (unknown and repeated keys refused, 127 levels at most).
namespace norvane::macos {

// The search runtime's settings.
struct Config {
  // --quickwit-binary; none: the quickwit beside the worker's own executable.
  std::optional<std::filesystem::path> binary;
  std::uint16_t mcp_port = 0;
  std::uint16_t quickwit_port = 0;
  friend bool operator==(const Config&, const Config&) = default;
};

struct WorkerBootstrap {
  Paths paths;
  std::string api_url;
  bool ephemeral = false;
  bool debug = false;
  Config runtime;
  friend bool operator==(const WorkerBootstrap&, const WorkerBootstrap&) = default;
};

struct WorkerRequest {
  std::uint64_t sequence = 0;
  UiAction action;
  friend bool operator==(const WorkerRequest&, const WorkerRequest&) = default;
};

struct WorkerUpdate {
  std::uint64_t processed = 0;  // the last request handled; 0 before the first
  desktop::AppSnapshot snapshot;
  friend bool operator==(const WorkerUpdate&, const WorkerUpdate&) = default;
};

// The snapshot as a field: read by the snapshot's own reader (which passes over keys it does not
// know, as the store's record allows), written by its own writer.
struct AppSnapshotCodec {
  static Status read(const common::json::Value& v, desktop::AppSnapshot& out, codec::Context);
};

constexpr auto codec_schema(codec::Type<Config>) {
  return codec::record<Config>("struct Config", codec::closed,
                               codec::null_when_none<PathCodec>("binary", &Config::binary),
                               codec::required("mcp_port", &Config::mcp_port),
                               codec::required("quickwit_port", &Config::quickwit_port))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<WorkerBootstrap>) {
  using R = WorkerBootstrap;
  return codec::record<R>("struct WorkerBootstrap", codec::closed, codec::required("paths", &R::paths),
                          codec::required("api_url", &R::api_url), codec::required("ephemeral", &R::ephemeral),
                          codec::required("debug", &R::debug), codec::required("runtime", &R::runtime))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<WorkerRequest>) {
  using R = WorkerRequest;
  return codec::record<R>("struct WorkerRequest", codec::closed, codec::required("sequence", &R::sequence),
                          codec::required<UiActionCodec>("action", &R::action))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<WorkerUpdate>) {
  using R = WorkerUpdate;
  return codec::record<R>("struct WorkerUpdate", codec::closed, codec::required("processed", &R::processed),
                          codec::required<AppSnapshotCodec>("snapshot", &R::snapshot))
      .objects_only();
}

// Readers of one line's text (without its LF). Their errors are the JSON reader's; the caller
// names what was invalid.
Result<WorkerBootstrap> read_worker_bootstrap(std::string_view line);
Result<WorkerRequest> read_worker_request(std::string_view line);
Result<WorkerUpdate> read_worker_update(std::string_view line);

// Writers of compact JSON without the LF. A path that is not UTF-8 fails with "path contains
// invalid UTF-8 characters"; a request never fails.
Status append_json(std::string& out, const Config& config);
Status append_json(std::string& out, const WorkerBootstrap& bootstrap);
void append_json(std::string& out, const WorkerRequest& request);
Status append_json(std::string& out, const WorkerUpdate& update);

}  // namespace norvane::macos
