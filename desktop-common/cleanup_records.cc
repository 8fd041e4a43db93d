/*
 * Encodes and decodes cleanup scopes and cleanup updates as JSON. An update is an object tagged by
 * "kind". The removing, ready and completed states also carry "files" and "bytes", failed carries
 * "error", and every other state carries the tag alone. Equality and the reader follow the same
 * split, so each looks only at the fields its state carries.
 */
#include "desktop-common/cleanup_records.h"

#include "common/json/read_error.h"
#include "common/json/writer.h"
#include "desktop-common/record_fields.h"
#include "desktop-common/record_writer.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;
using record::Fields;
using record::ObjectWriter;

namespace {

// "kind" sits at index 0, so the reader takes files from index 1 and bytes from index 2.
constexpr std::array<std::string_view, 3> kCountKeys{"kind", "files", "bytes"};
constexpr std::array<std::string_view, 2> kErrorKeys{"kind", "error"};

bool has_counts(CleanupState state) {
  return state == CleanupState::removing || state == CleanupState::ready || state == CleanupState::completed;
}

}  // namespace

std::uint64_t minimum_age_seconds(CleanupScope scope) {
  switch (scope) {
    // 30 × 86400 = 2,592,000 seconds, and 90 × 86400 = 7,776,000 seconds.
    case CleanupScope::thirty_days: return 2'592'000;
    case CleanupScope::ninety_days: return 7'776'000;
    // A minimum of zero lets a file of any age qualify.
    case CleanupScope::all: return 0;
  }
  // This line is reached only for a value that matches no enumerator.
  return 0;
}

// Fields that a state does not carry are ignored. For example, two "failed" updates with different
// counts still compare equal.
bool operator==(const CleanupUpdate& a, const CleanupUpdate& b) {
  if (a.state != b.state) return false;
  if (has_counts(a.state)) return a.files == b.files && a.bytes == b.bytes;
  if (a.state == CleanupState::failed) return a.error == b.error;
  return true;
}

// The name is looked up by enumerator value, so the order of the name arrays must match the order
// of the enums.
std::string_view to_string(CleanupScope value) { return kCleanupScopeNames[static_cast<std::size_t>(value)]; }
std::string_view to_string(CleanupState value) { return kCleanupStateNames[static_cast<std::size_t>(value)]; }

void append_json(std::string& out, CleanupScope value) { json::append_string(out, to_string(value)); }

void append_json(std::string& out, const CleanupUpdate& update) {
  ObjectWriter w(out);
  w.text("kind", to_string(update.state));
  if (has_counts(update.state)) {
    w.u64("files", update.files);
    w.u64("bytes", update.bytes);
  } else if (update.state == CleanupState::failed) {
    w.text("error", update.error);
  }
  w.end();
}

Result<CleanupScope> read_cleanup_scope(const Value& value) {
  return static_cast<CleanupScope>(NORVANE_TRY(record::read_enum(value, kCleanupScopeNames)));
}

Result<CleanupUpdate> read_cleanup_update(const Value& value) {
  auto state = static_cast<CleanupState>(
      NORVANE_TRY(record::read_tag(value, "kind", kCleanupStateNames, "internally tagged enum CleanupUpdate")));
  // The update starts with zero counts and an empty error, so fields that the decoded state lacks
  // get fixed values.
  CleanupUpdate out = CleanupUpdate::make(state, 0, 0, {});
  if (has_counts(state)) {
    auto f = NORVANE_TRY(Fields::of(value, kCountKeys, "struct CleanupUpdate"));
    out.files = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(1))));
    out.bytes = NORVANE_TRY(json::read_u64(*NORVANE_TRY(f.required(2))));
  } else if (state == CleanupState::failed) {
    auto f = NORVANE_TRY(Fields::of(value, kErrorKeys, "struct CleanupUpdate"));
    out.error = NORVANE_TRY(record::read_text(*NORVANE_TRY(f.required(1))));
  }
  return out;
}

}  // namespace norvane::desktop
