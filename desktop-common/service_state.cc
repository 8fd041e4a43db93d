#include "desktop-common/service_state.h"

#include <cmath>
#include <limits>

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using record::Fields;
using record::ObjectWriter;

namespace {

template <typename E, std::size_t N>
Result<E> read_member(const Value& value, const std::array<std::string_view, N>& names) {
  return static_cast<E>(NORVANE_TRY(record::read_enum(value, names)));
}

constexpr std::array<std::string_view, 4> kActivitiesFields{"account", "scan", "cleanup", "setup"};
constexpr std::array<std::string_view, 2> kAgentFields{"codex", "claude_code"};
constexpr std::array<std::string_view, 3> kTurboFields{"enabled", "cpu_percent", "memory_bytes"};
constexpr std::array<std::string_view, 3> kUpdaterFields{"available", "request_id", "completed_id"};

}  // namespace

float sanitized_cpu_sample(float sample) {
  if (std::isnan(sample) || sample < 0) return 0;
  if (std::isinf(sample)) return std::numeric_limits<float>::max();
  return sample;
}

std::string_view to_string(Lifecycle value) { return kLifecycleNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(Activity value) { return kActivityNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(McpTarget value) { return kMcpTargetNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(McpStatus value) { return kMcpStatusNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, Lifecycle value) { json::append_string(out, to_string(value)); }
void append_json(std::string& out, Activity value) { json::append_string(out, to_string(value)); }
void append_json(std::string& out, McpTarget value) { json::append_string(out, to_string(value)); }
void append_json(std::string& out, McpStatus value) { json::append_string(out, to_string(value)); }

void append_json(std::string& out, const Activities& value) {
  ObjectWriter w(out);
  w.text("account", to_string(value.account));
  w.text("scan", to_string(value.scan));
  w.text("cleanup", to_string(value.cleanup));
  w.text("setup", to_string(value.setup));
  w.end();
}

void append_json(std::string& out, const McpSetup& value) {
  ObjectWriter w(out);
  w.boolean("codex", value.codex);
  w.boolean("claude_code", value.claude_code);
  w.end();
}

void append_json(std::string& out, const McpUpdate& value) {
  ObjectWriter w(out);
  w.text("codex", to_string(value.codex));
  w.text("claude_code", to_string(value.claude_code));
  w.end();
}

void append_json(std::string& out, const TurboIndexing& value) {
  ObjectWriter w(out);
  w.boolean("enabled", value.enabled);
  // A value that is not finite would be written as null, which no reader takes back; the store
  // never keeps one, and the writer makes sure of it too.
  float cpu = std::isfinite(value.cpu_percent) ? value.cpu_percent : sanitized_cpu_sample(value.cpu_percent);
  json::append_float(w.key("cpu_percent"), cpu);
  w.u64("memory_bytes", value.memory_bytes);
  w.end();
}

void append_json(std::string& out, const UpdaterState& value) {
  ObjectWriter w(out);
  w.boolean("available", value.available);
  w.u64("request_id", value.request_id);
  w.u64("completed_id", value.completed_id);
  w.end();
}

Result<Lifecycle> read_lifecycle(const Value& value) { return read_member<Lifecycle>(value, kLifecycleNames); }
Result<Activity> read_activity(const Value& value) { return read_member<Activity>(value, kActivityNames); }
Result<McpTarget> read_mcp_target(const Value& value) { return read_member<McpTarget>(value, kMcpTargetNames); }
Result<McpStatus> read_mcp_status(const Value& value) { return read_member<McpStatus>(value, kMcpStatusNames); }

Result<Activities> read_activities(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kActivitiesFields, "struct Activities"));
  Activities out;
  out.account = NORVANE_TRY(read_activity(*NORVANE_TRY(f.required(0))));
  out.scan = NORVANE_TRY(read_activity(*NORVANE_TRY(f.required(1))));
  out.cleanup = NORVANE_TRY(read_activity(*NORVANE_TRY(f.required(2))));
  out.setup = NORVANE_TRY(read_activity(*NORVANE_TRY(f.required(3))));
  return out;
}

Result<McpSetup> read_mcp_setup(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kAgentFields, "struct McpSetup"));
  McpSetup out;
  out.codex = NORVANE_TRY(json::read_bool(*NORVANE_TRY(f.required(0))));
  out.claude_code = NORVANE_TRY(json::read_bool(*NORVANE_TRY(f.required(1))));
  return out;
}

Result<McpUpdate> read_mcp_update(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kAgentFields, "struct McpUpdate"));
  McpUpdate out;
  out.codex = NORVANE_TRY(read_mcp_status(*NORVANE_TRY(f.required(0))));
  out.claude_code = NORVANE_TRY(read_mcp_status(*NORVANE_TRY(f.required(1))));
  return out;
}

Result<TurboIndexing> read_turbo_indexing(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kTurboFields, "struct TurboIndexing"));
  TurboIndexing out;
  out.enabled = NORVANE_TRY(json::read_bool(*NORVANE_TRY(f.required(0))));
  double cpu = NORVANE_TRY(json::read_f64(*NORVANE_TRY(f.required(1))));
  // Beyond the float range the nearest finite float is taken, so the value writes back as a number.
  constexpr double kMax = std::numeric_limits<float>::max();
  out.cpu_percent = static_cast<float>(cpu > kMax ? kMax : cpu < -kMax ? -kMax : cpu);
  out.memory_bytes = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
  return out;
}

Result<UpdaterState> read_updater_state(const Value& value) {
  auto f = NORVANE_TRY(Fields::of(value, kUpdaterFields, "struct UpdaterState"));
  UpdaterState out;
  out.available = NORVANE_TRY(json::read_bool(*NORVANE_TRY(f.required(0))));
  out.request_id = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
  out.completed_id = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
  return out;
}

}  // namespace norvane::desktop
