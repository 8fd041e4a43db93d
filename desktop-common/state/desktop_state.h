#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common-api/identifiers.h"
#include "common-api/online_records.h"
#include "common-api/project_id.h"
#include "common/codec/record.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"
#include "desktop-common/model/file_observation.h"
#include "desktop-common/model/local_trace.h"
#include "desktop-common/state/backup_account.h"

namespace norvane::desktop {

// One chat known locally, with its two receipts: the upload receipt (what the file looked like,
// and its hash, when it was last backed up) and the index receipt (the same when it was last
// indexed, and how many messages that gave). Each receipt is present whole or not at all.
struct StoredTrace {
  common_api::SourceKind source = common_api::SourceKind::codex;
  common_api::ChatId chat_id{};
  std::string original_path{};                        // absolute
  std::optional<std::string> project{};               // the working directory; absolute
  std::optional<common_api::ProjectId> project_id{};  // only with `project`
  std::optional<std::string> title{};
  std::optional<common_api::ChatId> parent_chat_id{};
  std::optional<std::string> agent_path{};
  std::optional<std::string> agent_nickname{};
  std::optional<FileObservation> uploaded_observation{};
  std::optional<common_api::ContentHash> uploaded_hash{};
  std::optional<FileObservation> indexed_observation{};
  std::optional<common_api::ContentHash> indexed_hash{};
  std::optional<std::uint64_t> indexed_messages{};

  // The messages the index holds from the file as `observation` shows it, when its receipt is of
  // that very file: the chat needs no reading.
  std::optional<std::uint64_t> indexed_messages_for(const FileObservation& observation) const {
    if (!indexed_observation || !indexed_messages || !(*indexed_observation == observation)) return std::nullopt;
    return indexed_messages;
  }

  friend bool operator==(const StoredTrace&, const StoredTrace&) = default;
};

// Records by trace key ("codex" or "claude-code", "/", chat id: `catalog_key`), in byte order of
// the keys.
using TraceMap = std::map<std::string, StoredTrace, std::less<>>;

// The local state file "state.json": every chat known locally and the account that owns the
// upload receipts. A plain value: nothing reaches the file without `save`, and the operations
// marked (changes) change only the value. Each load–change–save is serialized by its caller,
// usually through `catalog_file::update`.
struct DesktopState {
  std::uint8_t version = 2;  // 1 (legacy, receipts tied to no account) or 2
  std::optional<BackupAccount> backup_account;
  std::optional<std::uint8_t> index_receipt_version;  // 1 when present
  TraceMap traces;

  // The validated state of the file, version 1 migrated; the empty state when it is missing.
  static Result<DesktopState, DesktopError> load(const std::filesystem::path& path);
  // The same, shared: the state last parsed is handed out again while the file keeps its
  // identity (inode, size and times), so a run over an unchanged state of many chats parses
  // nothing. Never changed in place; copy it to change it.
  static Result<std::shared_ptr<const DesktopState>, DesktopError> load_shared(const std::filesystem::path& path);
  // Validates, then replaces the file atomically (0600, flushed to disk before the rename).
  Result<void, DesktopError> save(const std::filesystem::path& path) const;
  Result<void, DesktopError> validate() const;
  // The compact text of the file.
  Result<std::string, DesktopError> encode() const;

  const StoredTrace* stored(common_api::SourceKind source, const common_api::ChatId& chat_id) const;

  // (changes) Folds discovered chats into the records; whether anything changed.
  Result<bool, DesktopError> merge(const std::vector<LocalTrace>& traces);
  // Whether `merge` would change anything (or its error), leaving the records as they are.
  Result<bool, DesktopError> merge_changes(const std::vector<LocalTrace>& traces) const;
  // (changes) Drops the records of chats not discovered whose files still exist (they are no
  // longer chats); keeps those whose files are gone. Whether any was dropped.
  Result<bool, DesktopError> reconcile_discovery(const std::vector<LocalTrace>& traces);
  // The keys `reconcile_discovery` would drop, leaving the records as they are.
  Result<std::vector<std::string>, DesktopError> undiscovered(const std::vector<LocalTrace>& traces) const;
  // (changes) Receipts of one chat.
  Result<void, DesktopError> mark_indexed(const LocalTrace& trace, const FileObservation& observation,
                                          const common_api::ContentHash& hash, std::uint64_t messages);
  Result<void, DesktopError> mark_uploaded(const LocalTrace& trace, const FileObservation& observation,
                                           const common_api::ContentHash& hash);
  // (changes) Whether the owner of the upload receipts changed (their receipts are then gone).
  Result<bool, DesktopError> bind_backup_account(const BackupAccount& account);
  // (changes) Clears the index receipts when forced or when their version is not yet 1.
  bool prepare_index_receipts(bool force);
  void clear_index_receipts();
  void clear_upload_receipts();

  friend bool operator==(const DesktopState&, const DesktopState&) = default;
};

// The error of a second local file claiming a chat that another file already claimed.
DesktopError second_claim(common_api::SourceKind source, const common_api::ChatId& chat_id);

constexpr auto codec_schema(common::codec::Type<StoredTrace>) {
  namespace codec = common::codec;
  using T = StoredTrace;
  return codec::record<T>(
      "struct StoredTrace", codec::closed, codec::required("source", &T::source),
      codec::required("chat_id", &T::chat_id), codec::required("original_path", &T::original_path),
      codec::null_when_none("project", &T::project), codec::null_when_none("project_id", &T::project_id),
      codec::null_when_none("title", &T::title), codec::omitted_when_none("parent_chat_id", &T::parent_chat_id),
      codec::omitted_when_none("agent_path", &T::agent_path),
      codec::omitted_when_none("agent_nickname", &T::agent_nickname),
      codec::null_when_none("uploaded_observation", &T::uploaded_observation),
      codec::null_when_none("uploaded_hash", &T::uploaded_hash),
      codec::omitted_when_none("indexed_observation", &T::indexed_observation),
      codec::omitted_when_none("indexed_hash", &T::indexed_hash),
      codec::omitted_when_none("indexed_messages", &T::indexed_messages));
}

constexpr auto codec_schema(common::codec::Type<DesktopState>) {
  namespace codec = common::codec;
  using S = DesktopState;
  return codec::record<S>("struct DesktopState", codec::closed, codec::required("version", &S::version),
                          codec::null_when_none("backup_account", &S::backup_account),
                          codec::omitted_when_none("index_receipt_version", &S::index_receipt_version),
                          codec::required("traces", &S::traces));
}

}  // namespace norvane::desktop
