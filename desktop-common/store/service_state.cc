/*
 * Holds the names, the processor-use cleanup, and the JSON writers and readers for the small state
 * records the service reports. Each append_json and read_ function forwards to the shared codec
 * using the schemas declared beside the types. The to_string functions index the same name tables
 * those schemas use. Processor-use figures pass through sanitized_cpu_sample before they are
 * written or matched, so the written value is a number.
 */
#include "desktop-common/store/service_state.h"

#include <cmath>
#include <limits>

#include "common/codec/text.h"
#include "common/json/writer.h"

namespace norvane::desktop {

namespace json = common::json;

// NaN fails every comparison, so it is tested on its own first. Negative infinity is caught by the
// negative test and becomes 0, while positive infinity becomes the largest finite float. For
// example, -3.5 gives 0 and 42.5 stays 42.5.
float sanitized_cpu_sample(float sample) {
  if (std::isnan(sample) || sample < 0) return 0;
  if (std::isinf(sample)) return std::numeric_limits<float>::max();
  return sample;
}

void CpuPercentCodec::append_text(float value, std::string& out) {
  // The store never keeps a value that is not finite; the writer makes sure of it too.
  json::append_float(out, std::isfinite(value) ? value : sanitized_cpu_sample(value));
}

// Each array is indexed by the enum's underlying value, so the argument must be a declared member
// and each array must follow declaration order.
std::string_view to_string(Lifecycle value) { return kLifecycleNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(Activity value) { return kActivityNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(McpTarget value) { return kMcpTargetNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(McpStatus value) { return kMcpStatusNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, Lifecycle value) { codec::append_text(value, out); }
void append_json(std::string& out, Activity value) { codec::append_text(value, out); }
void append_json(std::string& out, McpTarget value) { codec::append_text(value, out); }
void append_json(std::string& out, McpStatus value) { codec::append_text(value, out); }
void append_json(std::string& out, const Activities& value) { codec::append_text(value, out); }
void append_json(std::string& out, const McpSetup& value) { codec::append_text(value, out); }
void append_json(std::string& out, const McpUpdate& value) { codec::append_text(value, out); }
void append_json(std::string& out, const TurboIndexing& value) { codec::append_text(value, out); }
void append_json(std::string& out, const UpdaterState& value) { codec::append_text(value, out); }

Result<Lifecycle> read_lifecycle(const Value& value) { return codec::read<Lifecycle>(value); }
Result<Activity> read_activity(const Value& value) { return codec::read<Activity>(value); }
Result<McpTarget> read_mcp_target(const Value& value) { return codec::read<McpTarget>(value); }
Result<McpStatus> read_mcp_status(const Value& value) { return codec::read<McpStatus>(value); }
Result<Activities> read_activities(const Value& value) { return codec::read<Activities>(value); }
Result<McpSetup> read_mcp_setup(const Value& value) { return codec::read<McpSetup>(value); }
Result<McpUpdate> read_mcp_update(const Value& value) { return codec::read<McpUpdate>(value); }
Result<TurboIndexing> read_turbo_indexing(const Value& value) { return codec::read<TurboIndexing>(value); }
Result<UpdaterState> read_updater_state(const Value& value) { return codec::read<UpdaterState>(value); }

}  // namespace norvane::desktop
