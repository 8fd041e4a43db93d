#include "ui/records/snapshot.h"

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
  bj::value value = NORVANE_TRY(parse_line(line));
  return read_record<AppSnapshot>(value);
}

}  // namespace norvane::ui
