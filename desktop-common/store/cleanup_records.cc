/*
 * Gives cleanup scopes and states their minimum ages, names and JSON forms, and an equality that
 * ignores the fields a state does not carry.
 */
#include "desktop-common/store/cleanup_records.h"

#include "common/codec/text.h"

namespace norvane::desktop {

namespace {

// The states that carry file and byte counts.
bool has_counts(CleanupState state) {
  return state == CleanupState::removing || state == CleanupState::ready || state == CleanupState::completed;
}

}  // namespace

// Index into the field sets of the CleanupUpdate schema: 1 for the counted states, 2 for failed,
// and 0 for idle and checking.
std::size_t cleanup_table(CleanupState state) {
  if (has_counts(state)) return 1;
  return state == CleanupState::failed ? 2 : 0;
}

std::uint64_t minimum_age_seconds(CleanupScope scope) {
  switch (scope) {
    // 30 days × 86,400 seconds.
    case CleanupScope::thirty_days: return 2'592'000;
    case CleanupScope::ninety_days: return 7'776'000;
    case CleanupScope::all: return 0;
  }
  return 0;
}

bool operator==(const CleanupUpdate& a, const CleanupUpdate& b) {
  if (a.state != b.state) return false;
  // Counts are compared only for counted states, so two ready updates with equal counts but
  // different errors are equal.
  if (has_counts(a.state)) return a.files == b.files && a.bytes == b.bytes;
  if (a.state == CleanupState::failed) return a.error == b.error;
  return true;
}

// Indexes the names by enumerator value, so each name array must follow its enum's order.
std::string_view to_string(CleanupScope value) { return kCleanupScopeNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(CleanupState value) { return kCleanupStateNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, CleanupScope value) { codec::append_text(value, out); }
void append_json(std::string& out, const CleanupUpdate& update) { codec::append_text(update, out); }

Result<CleanupScope> read_cleanup_scope(const common::json::Value& value) { return codec::read<CleanupScope>(value); }
Result<CleanupUpdate> read_cleanup_update(const common::json::Value& value) {
  return codec::read<CleanupUpdate>(value);
}

}  // namespace norvane::desktop
