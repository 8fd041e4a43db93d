#include "ui/records/snapshot.h"

#include <boost/json/monotonic_resource.hpp>
#include <vector>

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
  // The parsed tree lives only while the snapshot is read. It is built in one buffer kept for the
  // next line (lines arrive one at a time on the main thread), so that decoding a large line does
  // not hand large blocks back and forth with the allocator on every snapshot.
  thread_local std::vector<unsigned char> buffer;
  const std::size_t wanted = 2 * line.size() + 4096;
  if (buffer.size() < wanted) buffer.resize(wanted);
  bj::monotonic_resource arena(buffer.data(), buffer.size());
  bj::value value = NORVANE_TRY(parse_line(line, &arena));
  return read_record<AppSnapshot>(value);
}

}  // namespace norvane::ui
