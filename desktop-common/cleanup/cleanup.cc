#include "desktop-common/cleanup/cleanup.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "async/read_chunks.h"
#include "async/unique_fd.h"
#include "common/blake3_hasher.h"
#include "common/json/reader.h"
#include "common/saturating.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/cleanup/restore.h"
#include "desktop-common/model/chat_entry.h"

namespace norvane::desktop {

namespace fs = std::filesystem;
using async::UniqueFd;
using common_api::ChatRef;
using common_api::SourceKind;

namespace {

constexpr std::string_view kOtherAccount =
    "These backups belong to another account. Sync this account before freeing space.";
constexpr std::string_view kAccountChanged = "The account changed during cleanup. No files were removed.";
constexpr std::int64_t kClaudeCodeMinimumAge = 3600;
constexpr std::size_t kFirstLineLimit = 262144;

DesktopError file_error(const fs::path& path, int error) {
  return DesktopError::local_file(path, std::error_code(error, std::generic_category()));
}

std::optional<fs::path> canonical_form(const fs::path& path) {
  std::error_code error;
  fs::path resolved = fs::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// How many whole components `path` has below `root`, when it lies under it.
std::optional<std::size_t> depth_below(const fs::path& path, const fs::path& root) {
  auto [root_end, path_at] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  if (root_end != root.end()) return std::nullopt;
  return static_cast<std::size_t>(std::distance(path_at, path.end()));
}

// The age in whole seconds of the receipt's version, when its time is not in the future.
std::optional<std::int64_t> receipt_age(const StoredTrace& chat, std::int64_t now) {
  if (!chat.uploaded_observation) return std::nullopt;
  std::uint64_t modified = chat.uploaded_observation->modified_seconds;
  if (now < 0 || modified > static_cast<std::uint64_t>(now)) return std::nullopt;
  return now - static_cast<std::int64_t>(modified);
}

Result<FileIdentity, DesktopError> identify(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return Unexpected(file_error(path, errno));
  if (info.st_mtim.tv_sec < 0) return Unexpected(DesktopError::invalid_state(std::string(kPredates1970)));
  return FileIdentity::of(info);
}

struct StableDigest {
  std::string digest;
  FileIdentity identity;
};

// The digest of the file's bytes and what the file was while they were read; nothing when it
// changed meanwhile (another file put at the name counts as a change).
Result<std::optional<StableDigest>, DesktopError> hash_unchanged(const fs::path& path) {
  auto before = identify(path);
  if (!before) return Unexpected(std::move(before).error());
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return Unexpected(file_error(path, errno));
  common::Blake3Hasher hasher;
  std::array<char, 65536> buffer;
  if (int error = async::read_chunks(fd.get(), buffer, [&](std::string_view chunk) { hasher.update(chunk); })) {
    return Unexpected(file_error(path, error));
  }
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return Unexpected(file_error(path, errno));
  auto after = identify(path);
  if (!after) return Unexpected(std::move(after).error());
  if (*before != *after || FileIdentity::of(opened) != *after) return std::optional<StableDigest>();
  return std::optional<StableDigest>(StableDigest{hasher.hex_digest(), *after});
}

Result<std::string, DesktopError> read_all(int fd, const fs::path& path) {
  std::string bytes;
  std::array<char, 65536> buffer;
  for (off_t at = 0;;) {
    ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Unexpected(file_error(path, errno));
    }
    if (got == 0) return bytes;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
    at += got;
  }
}

// A suffix for a name beside the chat that nobody else uses: unique per process and call.
std::string unique_suffix(std::string_view what) {
  std::random_device random;
  return fmt::format(".norvane-{}-{}-{:08x}{:08x}", what, ::getpid(), random(), random());
}

// A writer that opened the file just before it was unlinked wrote bytes the online copy lacks:
// they are put back, at the old name when it is still free, else beside it.
Result<void, DesktopError> put_back(int fd, const fs::path& path) {
  auto bytes = read_all(fd, path);
  if (!bytes) return Unexpected(std::move(bytes).error());
  auto restored = restore_bytes(path, *bytes);
  if (restored) return {};
  fs::path beside = path;
  beside += unique_suffix("kept");
  auto kept = restore_bytes(beside, *bytes);
  if (!kept) return Unexpected(std::move(kept).error());
  spdlog::warn("a chat file changed while it was removed; its bytes were kept at {}", beside.string());
  return {};
}

enum class Removal { removed, changed };

// Moves `from` to `to` in `directory` without ever replacing what `to` names; 0 or the error.
// Some file systems (NFS, eCryptfs, FUSE without rename2) refuse the no-replace rename with
// EINVAL: there the file is linked at `to`, which never replaces either, and then unlinked at
// `from`. Only for files that nobody else renames: the name unlinked is not checked again.
int move_without_replacing(int directory, const std::string& from, const std::string& to) {
  if (::renameat2(directory, from.c_str(), directory, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  if (::linkat(directory, from.c_str(), directory, to.c_str(), 0) != 0) return errno;
  if (::unlinkat(directory, from.c_str(), 0) != 0) {
    spdlog::warn("a chat file is left under a second name: {}", from);
  }
  return 0;
}

// Moves the chat at `name` to the private name `aside`. Where the no-replace rename is refused
// (see above) a plain rename is made instead, once `aside` is seen free: the name holds the
// process id and 64 random bits, so nobody else takes it meanwhile. Linking and unlinking would
// not do here, as another file may be renamed onto `name` between the two.
int move_aside(int directory, const std::string& name, const std::string& aside) {
  if (::renameat2(directory, name.c_str(), directory, aside.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  struct stat taken {};
  if (::fstatat(directory, aside.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  if (::renameat(directory, name.c_str(), directory, aside.c_str()) != 0) return errno;
  return 0;
}

// Puts the file moved aside back at `name`, or, when something has taken that name meanwhile,
// beside it under a name of its own: its bytes are never removed.
Result<void, DesktopError> move_back(int directory, const std::string& aside, const fs::path& path) {
  const std::string name = path.filename();
  int error = move_without_replacing(directory, aside, name);
  if (error == 0) return {};
  if (error != EEXIST) return Unexpected(file_error(path, error));
  const std::string kept = name + unique_suffix("kept");
  if (int kept_error = move_without_replacing(directory, aside, kept); kept_error != 0) {
    return Unexpected(file_error(path, kept_error));
  }
  spdlog::warn("a chat file changed while it was removed; its bytes were kept at {}",
               (path.parent_path() / kept).string());
  return {};
}

// Removes the file when it is still exactly as proven. The file is first moved to a private name
// in its directory (never replacing anything), and only what that name then holds is removed,
// once it is known to be the file held open and checked: a file that someone renamed onto the
// chat's name after the check is moved back, never removed. The directory is opened without
// following links, and every name is relative to it.
Result<Removal, DesktopError> remove_if_unchanged(const VerifiedTarget& target) {
  UniqueFd directory(::open(target.path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory) return Unexpected(file_error(target.path, errno));
  const std::string name = target.path.filename();
  UniqueFd file(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return Unexpected(file_error(target.path, errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Unexpected(file_error(target.path, errno));
  if (FileIdentity::of(info) != target.identity) return Removal::changed;

  const std::string aside = unique_suffix("cleanup");
  if (int error = move_aside(directory.get(), name, aside); error != 0) {
    return Unexpected(file_error(target.path, error));
  }
  // The move changes the status-change time; the rest of the identity must still be the proven one.
  struct stat moved {};
  const bool seen = ::fstatat(directory.get(), aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0;
  const int seen_error = errno;
  if (::fstat(file.get(), &info) != 0) return Unexpected(file_error(target.path, errno));
  const FileIdentity held = FileIdentity::of(info);
  const bool same = seen && moved.st_dev == info.st_dev && moved.st_ino == info.st_ino &&
                    held.size == target.identity.size && same_time(held.modified, target.identity.modified);
  if (!same) {
    if (auto back = move_back(directory.get(), aside, target.path); !back) return Unexpected(std::move(back).error());
    if (!seen) return Unexpected(file_error(target.path, seen_error));
    return Removal::changed;
  }
  if (::unlinkat(directory.get(), aside.c_str(), 0) != 0) {
    const int error = errno;
    auto back = move_back(directory.get(), aside, target.path);
    if (back) return Unexpected(file_error(target.path, error));
    // The chat's bytes are whole, under the private name: the error says where.
    const fs::path held = target.path.parent_path() / aside;
    spdlog::warn("a chat file could not be removed nor moved back; it is kept at {}", held.string());
    return Unexpected(DesktopError::local_file(
        target.path, Error("could not be removed (" + std::error_code(error, std::generic_category()).message() +
                               ") nor moved back from " + held.string(),
                           back.error().to_error())));
  }
  // A writer that had the file open may have written since the check: those bytes go back.
  if (::fstat(file.get(), &info) != 0) return Unexpected(file_error(target.path, errno));
  FileIdentity now = FileIdentity::of(info);
  if (now.size == target.identity.size && same_time(now.modified, target.identity.modified)) {
    return Removal::removed;
  }
  if (auto back = put_back(file.get(), target.path); !back) return Unexpected(std::move(back).error());
  return Removal::changed;
}

}  // namespace

std::int64_t CleanupOptions::now() const {
  if (now_seconds) return now_seconds();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

Result<DesktopState, DesktopError> account_state(const fs::path& state_path, const BackupAccount& account) {
  auto state = DesktopState::load(state_path);
  if (!state) return state;
  if (state->backup_account && state->backup_account->api_origin == account.api_origin &&
      state->backup_account->user_id == account.user_id) {
    return state;
  }
  return Unexpected(DesktopError::invalid_state(std::string(kOtherAccount)));
}

bool is_codex_user_chat(const fs::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) return false;
  std::string line;
  std::array<char, 8192> buffer;
  while (line.size() < kFirstLineLimit) {
    std::size_t want = std::min(buffer.size(), kFirstLineLimit - line.size());
    ssize_t got = ::read(fd.get(), buffer.data(), want);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    auto end = chunk.find('\n');
    if (end != std::string_view::npos) {
      line.append(chunk.substr(0, end + 1));
      break;
    }
    line.append(chunk);
  }
  auto value = common::json::read(line);
  if (!value || !value->is_object()) return false;
  const auto* type = value->as_object().find("type");
  const auto* payload = value->as_object().find("payload");
  if (!type || !type->is_string() || type->as_string() != "session_meta") return false;
  if (!payload || !payload->is_object()) return false;
  const auto* thread_source = payload->as_object().find("thread_source");
  return thread_source && thread_source->is_string() && thread_source->as_string() == "user";
}

std::optional<fs::path> eligible_path(const StoredTrace& chat, const fs::path& home, const OpenFileSet& open,
                                      bool claude_code_running, std::int64_t now_seconds) {
  auto path = canonical_form(chat.original_path);
  if (!path) return std::nullopt;
  if (open.contains_path(chat.original_path) || open.contains(*path)) return std::nullopt;
  if (chat.source == SourceKind::codex) {
    auto root = canonical_form(home / ".codex" / "archived_sessions");
    if (!root) return std::nullopt;
    auto depth = depth_below(*path, *root);
    if (!depth || *depth == 0 || !is_codex_user_chat(*path)) return std::nullopt;
    return path;
  }
  if (claude_code_running) return std::nullopt;
  auto age = receipt_age(chat, now_seconds);
  if (!age || *age < kClaudeCodeMinimumAge) return std::nullopt;
  auto root = canonical_form(home / ".claude" / "projects");
  if (!root) return std::nullopt;
  auto depth = depth_below(*path, *root);
  if (!depth || *depth != 2) return std::nullopt;
  return path;
}

Result<CleanupPreview, DesktopError> cleanup_preview(const fs::path& state_path, const fs::path& home,
                                                     const BackupAccount& account, CleanupScope scope,
                                                     const CleanupOptions& options) {
  auto state = account_state(state_path, account);
  if (!state) return Unexpected(std::move(state).error());
  auto open = open_files(options.tools);
  if (!open) return Unexpected(std::move(open).error());
  auto claude_running = is_claude_code_running(options.tools);
  if (!claude_running) return Unexpected(std::move(claude_running).error());
  std::int64_t now = options.now();
  std::uint64_t least = minimum_age_seconds(scope);

  std::vector<const StoredTrace*> kept;
  for (const auto& [key, chat] : state->traces) {
    if (!eligible_path(chat, home, *open, *claude_running, now)) continue;
    if (least != 0) {
      auto age = receipt_age(chat, now);
      if (!age || static_cast<std::uint64_t>(*age) < least) continue;
    }
    if (!chat.uploaded_hash || !chat.uploaded_observation) continue;
    auto seen = FileObservation::from_path(chat.original_path);
    if (!seen || *seen != *chat.uploaded_observation) continue;
    kept.push_back(&chat);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const StoredTrace* a, const StoredTrace* b) {
    const FileObservation& x = *a->uploaded_observation;
    const FileObservation& y = *b->uploaded_observation;
    if (x.modified_seconds != y.modified_seconds) return x.modified_seconds > y.modified_seconds;
    return x.modified_nanos > y.modified_nanos;
  });
  CleanupPreview preview;
  preview.files = kept.size();
  for (const StoredTrace* chat : kept) {
    preview.chats.push_back(ChatRef{chat->source, chat->chat_id});
    preview.bytes = saturating_add(preview.bytes, chat->uploaded_observation->size);
  }
  return preview;
}

Result<std::optional<std::string>, DesktopError> stable_hash(const fs::path& path) {
  auto hashed = hash_unchanged(path);
  if (!hashed) return Unexpected(std::move(hashed).error());
  if (!*hashed) return std::optional<std::string>();
  return std::optional<std::string>(std::move((*hashed)->digest));
}

namespace {

bool same_account(const BackupAccount& a, const BackupAccount& b) {
  return a.api_origin == b.api_origin && a.user_id == b.user_id;
}

// What the verification made of one chat.
enum class Proof { verified, skipped, unverified };

struct LocalProof {
  Proof proof = Proof::verified;
  VerifiedTarget target;
  std::string digest;
};

// The local half of one chat's proof: eligible, unchanged since its receipt, hashed to it.
Result<LocalProof, DesktopError> prove_locally(const StoredTrace& chat, const fs::path& home, const OpenFileSet& open,
                                               bool claude_running, std::int64_t now) {
  LocalProof out;
  auto path = eligible_path(chat, home, open, claude_running, now);
  if (!path) return LocalProof{Proof::skipped, {}, {}};
  if (!chat.uploaded_hash || !chat.uploaded_observation) return LocalProof{Proof::unverified, {}, {}};
  auto seen = FileObservation::from_path(*path);
  if (!seen) return Unexpected(std::move(seen).error());
  if (*seen != *chat.uploaded_observation) return LocalProof{Proof::unverified, {}, {}};
  auto hashed = hash_unchanged(*path);
  if (!hashed) return Unexpected(std::move(hashed).error());
  if (!*hashed) return LocalProof{Proof::skipped, {}, {}};
  if ((*hashed)->digest != chat.uploaded_hash->str()) return LocalProof{Proof::unverified, {}, {}};
  out.target = VerifiedTarget{*path, *seen, (*hashed)->identity, ChatRef{chat.source, chat.chat_id}};
  out.digest = std::move((*hashed)->digest);
  return out;
}

}  // namespace

boost::asio::awaitable<Result<CleanupReport, DesktopError>> cleanup_selected(NorvaneClient client, fs::path state_path,
                                                                            fs::path home, std::vector<ChatRef> chats,
                                                                            CleanupOptions options) {
  auto account = co_await client.backup_account();
  if (!account) co_return Unexpected(std::move(account).error());
  auto state = account_state(state_path, *account);
  if (!state) co_return Unexpected(std::move(state).error());
  std::set<std::string, std::less<>> selected;
  for (const ChatRef& chat : chats) selected.insert(catalog_key(chat.source, chat.chat_id.str()));
  auto open = open_files(options.tools);
  if (!open) co_return Unexpected(std::move(open).error());
  auto claude_running = is_claude_code_running(options.tools);
  if (!claude_running) co_return Unexpected(std::move(claude_running).error());

  CleanupReport report;
  std::vector<VerifiedTarget> targets;
  std::int64_t now = options.now();
  for (const auto& [key, chat] : state->traces) {
    if (!selected.contains(key)) continue;
    std::error_code missing;
    if (!fs::exists(chat.original_path, missing)) continue;
    auto local = prove_locally(chat, home, *open, *claude_running, now);
    if (!local) co_return Unexpected(std::move(local).error());
    if (local->proof == Proof::skipped) ++report.skipped;
    if (local->proof == Proof::unverified) ++report.unverified;
    if (local->proof != Proof::verified) continue;

    auto online = co_await client.download_fullest_chat(chat.source, chat.chat_id);
    if (!online) co_return Unexpected(std::move(online).error());
    auto again = co_await client.backup_account();
    if (!again) co_return Unexpected(std::move(again).error());
    if (!same_account(*again, *account)) co_return Unexpected(DesktopError::invalid_state(std::string(kAccountChanged)));
    if (common::blake3_hex(online->bytes) != local->digest) {
      co_return Unexpected(DesktopError::invalid_state("The saved copy of chat " + chat.chat_id.str() +
                                                       " differs from this file. No files were removed."));
    }
    targets.push_back(std::move(local->target));
  }

  ApplicationStore store = client.store();
  if (auto removed = cleanup_verified_targets(targets, store, options, report); !removed) {
    co_return Unexpected(std::move(removed).error());
  }
  co_return report;
}

boost::asio::awaitable<Result<CleanupReport, DesktopError>> cleanup_inactive(NorvaneClient client, fs::path state_path,
                                                                            fs::path home, CleanupOptions options) {
  auto account = co_await client.backup_account();
  if (!account) co_return Unexpected(std::move(account).error());
  auto state = account_state(state_path, *account);
  if (!state) co_return Unexpected(std::move(state).error());
  std::vector<ChatRef> chats;
  for (const auto& [key, chat] : state->traces) chats.push_back(ChatRef{chat.source, chat.chat_id});
  co_return co_await cleanup_selected(std::move(client), std::move(state_path), std::move(home), std::move(chats),
                                      std::move(options));
}

Result<void, DesktopError> cleanup_verified_targets(const std::vector<VerifiedTarget>& targets, ApplicationStore& store,
                                                    const CleanupOptions& options, CleanupReport& report) {
  auto open = open_files(options.tools);
  if (!open) return Unexpected(std::move(open).error());
  auto claude_running = is_claude_code_running(options.tools);
  if (!claude_running) return Unexpected(std::move(claude_running).error());
  for (const VerifiedTarget& target : targets) {
    if (target.chat.source == SourceKind::claude_code && *claude_running) {
      ++report.skipped;
      continue;
    }
    if (open->contains_path(target.path.native()) || open->contains_inode(target.identity.device, target.identity.inode)) {
      ++report.skipped;
      continue;
    }
    auto seen = FileObservation::from_path(target.path);
    if (!seen) return Unexpected(std::move(seen).error());
    if (*seen != target.observation) {
      ++report.skipped;
      continue;
    }
    auto removed = remove_if_unchanged(target);
    if (!removed) return Unexpected(std::move(removed).error());
    if (*removed == Removal::changed) {
      ++report.skipped;
      continue;
    }
    store.source_removed(target.chat);
    ++report.files;
    report.bytes = saturating_add(report.bytes, target.observation.size);
  }
  return {};
}

}  // namespace norvane::desktop
