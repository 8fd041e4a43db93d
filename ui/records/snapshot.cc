#include "ui/records/snapshot.h"

#include <boost/json/monotonic_resource.hpp>

#include "ui/records/reader.h"

namespace norvane::ui {

std::optional<std::string> SessionMode::account() const {
  if (const auto* in = std::get_if<SignedIn>(this)) return in->account;
  return std::nullopt;
}

bool SessionMode::upload_all() const {
  const auto* in = std::get_if<SignedIn>(this);
  return in != nullptr && in->backup == BackupMode::cloud;
}

const AppSnapshot& AppSnapshot::initial() {
  static const AppSnapshot kInitial;
  return kInitial;
}

McpState AppSnapshot::connection_state(McpHost host) const {
  return mcp_setup.is_installing(host) ? McpState::installing : mcp[host];
}

Activity AppSnapshot::activity() const {
  for (Activity a : {activities.account, activities.cleanup, activities.setup}) {
    if (a != Activity::idle) return a;
  }
  return activities.scan;
}

Result<AppSnapshot> decode_snapshot(std::string_view line) {
  // The parsed tree lives only while the snapshot is read, so it takes its memory in a few large
  // blocks and gives it back at once instead of node by node.
  bj::monotonic_resource arena;
  bj::value value = NORVANE_TRY(parse_line(line, &arena));
  return read_record<AppSnapshot>(value);
}

}  // namespace norvane::ui
