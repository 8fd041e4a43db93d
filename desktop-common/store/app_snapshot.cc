/*
 * Converts a session mode to and from its tagged record form, draws instance ids, and writes and
 * reads whole snapshots as JSON through the codec schemas declared alongside. Reading session
 * modes goes through the record, so the status tag decides which other keys are read.
 */
#include "desktop-common/store/app_snapshot.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/codec/text.h"
#include "common/json/reader.h"

namespace norvane::desktop {

namespace json = common::json;
using json::Value;

// A signed-out mode yields the default record: status signed_out, empty account and local backup.
SessionRecord session_record(const SessionMode& mode) {
  if (!mode.signed_in) return {};
  return SessionRecord{SessionStatus::signed_in, mode.signed_in->account, mode.signed_in->backup};
}

// A signed_out record gives a signed-out mode whatever its account and backup hold.
SessionMode session_mode(SessionRecord&& record) {
  if (record.status == SessionStatus::signed_out) return SessionMode::signed_out();
  return SessionMode::signed_in_as(std::move(record.account), record.backup);
}

std::string new_instance_id() {
  // One generator per thread: drawing from it is not thread-safe, and seeding it is costly.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

AppSnapshot AppSnapshot::initial() {
  AppSnapshot snapshot;
  snapshot.instance_id = new_instance_id();
  return snapshot;
}

void append_json(std::string& out, const SessionMode& session) { SessionModeCodec::append_text(session, out); }

Status append_json(std::string& out, const AppSnapshot& snapshot) { return codec::try_append_text(snapshot, out); }

Result<std::string> write_snapshot(const AppSnapshot& snapshot) { return codec::try_to_text(snapshot); }

Result<SessionMode> read_session_mode(const Value& value) {
  SessionMode out;
  NORVANE_CHECK(SessionModeCodec::read(value, out, {}));
  return out;
}

Result<AppSnapshot> read_app_snapshot(const Value& value) { return codec::read<AppSnapshot>(value); }

// Parses the text into a value first, then reads it exactly as read_app_snapshot does.
Result<AppSnapshot> read_app_snapshot_text(std::string_view text) {
  Value value = NORVANE_TRY(json::read(text, json::kOwnRecord));
  return read_app_snapshot(value);
}

}  // namespace norvane::desktop
