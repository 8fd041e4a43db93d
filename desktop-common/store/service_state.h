#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"

// Small records that tell the interface what state the service is in.
namespace norvane::desktop {

using common::json::Value;

enum class Lifecycle : std::uint8_t { starting, regular, quitting };
inline constexpr std::array<std::string_view, 3> kLifecycleNames{"starting", "regular", "quitting"};

enum class Activity : std::uint8_t { starting, idle, scanning, signing_in, signing_out, cleaning_up, installing_mcp };
inline constexpr std::array<std::string_view, 7> kActivityNames{
    "starting", "idle", "scanning", "signing_in", "signing_out", "cleaning_up", "installing_mcp"};

// What each command family is doing; a slot that is not idle is a running action of its family.
struct Activities {
  Activity account = Activity::idle;
  Activity scan = Activity::idle;
  Activity cleanup = Activity::idle;
  Activity setup = Activity::idle;
  friend bool operator==(const Activities&, const Activities&) = default;
};

// One of the two coding agents, in the underscore form used by every setup and notification
// record (never the catalog's "claude-code").
enum class McpTarget : std::uint8_t { codex, claude_code };
inline constexpr std::array<std::string_view, 2> kMcpTargetNames{"codex", "claude_code"};

// The state of one agent's MCP entry.
enum class McpStatus : std::uint8_t { installed, installed_for_another_server, missing, host_unavailable, check_failed };
inline constexpr std::array<std::string_view, 5> kMcpStatusNames{
    "installed", "installed_for_another_server", "missing", "host_unavailable", "check_failed"};

// Whether the setup of each agent's MCP entry runs now.
struct McpSetup {
  bool codex = false;
  bool claude_code = false;
  friend bool operator==(const McpSetup&, const McpSetup&) = default;
};

// The last known state of each agent's MCP entry.
struct McpUpdate {
  McpStatus codex = McpStatus::host_unavailable;
  McpStatus claude_code = McpStatus::host_unavailable;
  friend bool operator==(const McpUpdate&, const McpUpdate&) = default;
};

struct TurboIndexing {
  bool enabled = false;
  // Processor use of the worker and the search engine together, in percent; always finite and
  // never negative when the store sets it (see `sanitized_cpu_sample`).
  float cpu_percent = 0;
  std::uint64_t memory_bytes = 0;
  friend bool operator==(const TurboIndexing&, const TurboIndexing&) = default;
};

// A processor-use sample as the store keeps it. A sample that is not a number or is negative
// becomes 0; an infinite one becomes the largest finite float, since a non-finite value would be
// written as null and the snapshot could then not be read back.
float sanitized_cpu_sample(float sample);

// A processor-use figure as written: a value the store would never keep is sanitized first, so
// the written value is always a number.
struct CpuPercentCodec : common::codec::Codec<float> {
  static common::json::Value write(float value) { return Codec<float>::write(sanitized_cpu_sample(value)); }
  static bool matches(float value, const common::json::Value& v) {
    return Codec<float>::matches(sanitized_cpu_sample(value), v);
  }
  static void append_text(float value, std::string& out);
};

struct UpdaterState {
  bool available = false;
  std::uint64_t request_id = 0;
  std::uint64_t completed_id = 0;
  friend bool operator==(const UpdaterState&, const UpdaterState&) = default;
};

namespace codec = common::codec;

constexpr auto codec_schema(codec::Type<Lifecycle>) { return codec::strings<Lifecycle>(kLifecycleNames); }
constexpr auto codec_schema(codec::Type<Activity>) { return codec::strings<Activity>(kActivityNames); }
constexpr auto codec_schema(codec::Type<McpTarget>) { return codec::strings<McpTarget>(kMcpTargetNames); }
constexpr auto codec_schema(codec::Type<McpStatus>) { return codec::strings<McpStatus>(kMcpStatusNames); }

constexpr auto codec_schema(codec::Type<Activities>) {
  using A = Activities;
  return codec::record<A>("struct Activities", codec::open, codec::required("account", &A::account),
                          codec::required("scan", &A::scan), codec::required("cleanup", &A::cleanup),
                          codec::required("setup", &A::setup))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<McpSetup>) {
  return codec::record<McpSetup>("struct McpSetup", codec::open, codec::required("codex", &McpSetup::codex),
                                 codec::required("claude_code", &McpSetup::claude_code))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<McpUpdate>) {
  return codec::record<McpUpdate>("struct McpUpdate", codec::open, codec::required("codex", &McpUpdate::codex),
                                  codec::required("claude_code", &McpUpdate::claude_code))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<TurboIndexing>) {
  using T = TurboIndexing;
  return codec::record<T>("struct TurboIndexing", codec::open, codec::required("enabled", &T::enabled),
                          codec::required<CpuPercentCodec>("cpu_percent", &T::cpu_percent),
                          codec::required("memory_bytes", &T::memory_bytes))
      .objects_only();
}
constexpr auto codec_schema(codec::Type<UpdaterState>) {
  using U = UpdaterState;
  return codec::record<U>("struct UpdaterState", codec::open, codec::required("available", &U::available),
                          codec::required("request_id", &U::request_id),
                          codec::required("completed_id", &U::completed_id))
      .objects_only();
}

std::string_view to_string(Lifecycle value);
std::string_view to_string(Activity value);
std::string_view to_string(McpTarget value);
std::string_view to_string(McpStatus value);

void append_json(std::string& out, Lifecycle value);
void append_json(std::string& out, Activity value);
void append_json(std::string& out, McpTarget value);
void append_json(std::string& out, McpStatus value);
void append_json(std::string& out, const Activities& value);
void append_json(std::string& out, const McpSetup& value);
void append_json(std::string& out, const McpUpdate& value);
void append_json(std::string& out, const TurboIndexing& value);
void append_json(std::string& out, const UpdaterState& value);

Result<Lifecycle> read_lifecycle(const Value& value);
Result<Activity> read_activity(const Value& value);
Result<McpTarget> read_mcp_target(const Value& value);
Result<McpStatus> read_mcp_status(const Value& value);
Result<Activities> read_activities(const Value& value);
Result<McpSetup> read_mcp_setup(const Value& value);
Result<McpUpdate> read_mcp_update(const Value& value);
Result<TurboIndexing> read_turbo_indexing(const Value& value);
Result<UpdaterState> read_updater_state(const Value& value);

}  // namespace norvane::desktop
