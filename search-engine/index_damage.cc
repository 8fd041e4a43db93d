#include "search-engine/index_damage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "common/os_error.h"
#include "search-engine/index_store.h"
#include "search-engine/shortage.h"
#include "search-engine/sqlite.h"
#include "search-engine/stored_document.h"

namespace norvane::search_engine {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHeaderBytes = 100;

std::uint32_t big_endian(const unsigned char* bytes, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// What is wrong with a database file that is there and not empty, judged from its header: the
// fields SQLite itself refuses a file for, and a size below the pages the header counts. That size
// is the database's whole size only once its log has been copied back, as when the engine closed
// it; while a log is beside it, the log holds pages of its own.
std::optional<std::string> header_damage(int folder, const std::string& name, std::uint64_t size) {
  // Never waiting: a FIFO put there meanwhile would block a plain open until a writer came.
  int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (is_shortage(error)) return std::nullopt;
    return name + " cannot be read: " + os_error_text(error);
  }
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    ::close(fd);
    return name + " is not a file";
  }
  std::array<unsigned char, kHeaderBytes> header{};
  ssize_t n = ::pread(fd, header.data(), header.size(), 0);
  const int read_error = errno;
  ::close(fd);
  if (n < 0) return name + " cannot be read: " + os_error_text(read_error);
  static constexpr char kMagic[] = "SQLite format 3";  // with its NUL, 16 bytes
  const std::uint32_t page_size = big_endian(&header[16], 2) == 1 ? 65536 : big_endian(&header[16], 2);
  if (static_cast<std::size_t>(n) < kHeaderBytes || std::memcmp(header.data(), kMagic, sizeof kMagic) != 0 ||
      page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0 || header[21] != 64 ||
      header[22] != 32 || header[23] != 32) {
    return name + " does not start with a database header";
  }
  // The page count is the database's own only when written with the change counter it names.
  const std::uint32_t pages = big_endian(&header[28], 4);
  if (pages == 0 || big_endian(&header[24], 4) != big_endian(&header[92], 4)) return std::nullopt;
  struct stat log {};
  if (::fstatat(folder, (name + "-wal").c_str(), &log, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(log.st_mode) &&
      log.st_size > 0) {
    return std::nullopt;
  }
  const std::uint64_t needed = std::uint64_t{pages} * page_size;
  if (size < needed) {
    return name + " is cut short: " + std::to_string(size) + " of its " + std::to_string(needed) + " bytes";
  }
  return std::nullopt;
}

// What the first database says of the index: in shards (an index from before the shards has only
// it, and gets the others when opened), or why it cannot tell.
struct ShardsFound {
  bool in_shards = false;
  std::optional<HttpError> failure;
};

ShardsFound in_shards(const fs::path& first) {
  sqlite3* db = nullptr;
  ShardsFound found;
  int rc = open_connection(first.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, &db);
  sqlite3_stmt* stmt = nullptr;
  if (rc == SQLITE_OK) {
    rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?1", -1, &stmt, nullptr);
  }
  if (rc == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, kShardsGuardTrigger, -1, SQLITE_STATIC);
    rc = sqlite3_step(stmt);
    found.in_shards = rc == SQLITE_ROW;
  }
  if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) found.failure = sqlite_failure(db, rc, "");
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return found;
}

}  // namespace

namespace {

// The shards' part of storage_damage, in the folder open at `folder`.
std::optional<std::string> shard_damage(int folder, const std::string& directory, bool recorded) {
  std::array<bool, kShards> present{};
  std::array<bool, kShards> empty{};
  struct stat info {};
  for (std::size_t k = 0; k < kShards; ++k) {
    const std::string name = IndexStore::shard_file(k);
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT) continue;
      if (is_shortage(error)) return std::nullopt;
      return name + " cannot be read: " + os_error_text(error);
    }
    if (!S_ISREG(info.st_mode)) return name + " is not a file";
    present[k] = true;
    if (info.st_size == 0) {
      if (recorded && k == 0) return name + " is empty";
      empty[k] = true;
      continue;
    }
    if (auto damage = header_damage(folder, name, static_cast<std::uint64_t>(info.st_size))) return damage;
  }
  if (!recorded) return std::nullopt;
  if (!present[0]) return IndexStore::shard_file(0) + " is missing";
  // An index from before the shards has only its first database, and gets the others when opened:
  // an opening cut short (by a shortage) may have left one of them missing or empty, to be made
  // at the next. A first database that cannot be read tells nothing for now when the engine is
  // short of something, and is damaged otherwise.
  const ShardsFound shards = in_shards(fs::path(directory) / IndexStore::shard_file(0));
  if (shards.failure && shards.failure->passing != Passing::no) return std::nullopt;
  if (shards.failure) return IndexStore::shard_file(0) + " is damaged: " + shards.failure->message;
  if (!shards.in_shards) return std::nullopt;
  for (std::size_t k = 1; k < kShards; ++k) {
    if (!present[k]) return IndexStore::shard_file(k) + " is missing";
    if (empty[k]) return IndexStore::shard_file(k) + " is empty";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> storage_damage(const std::string& directory, bool recorded) {
  // Looked into by name only, as `stat` would: a folder that can be searched but not listed is whole.
  const int opened = ::open(directory.c_str(), O_PATH | O_CLOEXEC);
  struct stat info {};
  if (opened < 0 || ::fstat(opened, &info) != 0) {
    const int error = errno;
    if (opened >= 0) ::close(opened);
    if (error == ENOENT) return recorded ? std::optional<std::string>("its folder is missing") : std::nullopt;
    if (is_shortage(error)) return std::nullopt;
    return "its folder cannot be read: " + os_error_text(error);
  }
  // The index's place lies inside the engine's own folders (see IndexPlaces): what
  // stands there and can never be opened as an index is moved aside like a damaged one.
  std::optional<std::string> damage = S_ISDIR(info.st_mode) ? shard_damage(opened, directory, recorded)
                                                             : std::string("its folder is not a directory");
  ::close(opened);
  return damage;
}

std::optional<std::string> storage_damage(const IndexFolder& folder, bool recorded) {
  return shard_damage(folder.descriptor(), folder.path(), recorded);
}

std::optional<std::string> database_damage(const std::string& directory) {
  for (std::size_t k = 0; k < kShards; ++k) {
    const std::string name = IndexStore::shard_file(k);
    const fs::path file = fs::path(directory) / name;
    // A shard that is not there is storage_damage's to say: an index from before the shards lacks
    // all but its first.
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) continue;
    auto db = Database::open(file.string(), OpenMode::existing);
    // The schema, then each of the index's tables, the full-text one through its own constructor,
    // which reads its configuration: a garbled one fails here though the schema reads whole.
    Outcome<void> read = db ? (*db)->exec("SELECT count(*) FROM sqlite_master; SELECT 1 FROM fields, docs, raw_terms "
                                          "LIMIT 0; SELECT rowid FROM terms WHERE terms MATCH 'a' LIMIT 1")
                            : Unexpected(db.error());
    if (!read && read.error().passing == Passing::no) return name + " is damaged: " + read.error().message;
  }
  return std::nullopt;
}

namespace {

// The first line of `PRAGMA quick_check` on one shard: "ok", SQLite's first finding or what kept
// it from checking, or nothing when the check ran out of time or the engine was short of something.
std::optional<std::string> quick_check(const fs::path& file, std::chrono::steady_clock::time_point deadline) {
  sqlite3* db = nullptr;
  std::optional<std::string> found;
  sqlite3_stmt* stmt = nullptr;
  int rc = open_connection(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, &db);
  if (rc == SQLITE_OK) {
    auto out_of_time = [](void* at) -> int {
      return std::chrono::steady_clock::now() >= *static_cast<std::chrono::steady_clock::time_point*>(at);
    };
    sqlite3_progress_handler(db, 1000, out_of_time, &deadline);
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  }
  if (rc == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    found = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  } else if (rc != SQLITE_DONE && (rc & 0xff) != SQLITE_INTERRUPT) {
    if (HttpError failure = sqlite_failure(db, rc, ""); failure.passing == Passing::no) found = failure.message;
  }
  sqlite3_finalize(stmt);
  sqlite3_close_v2(db);
  return found;
}

}  // namespace

std::optional<std::string> page_damage(const std::string& directory, std::chrono::milliseconds budget) {
  const auto deadline = std::chrono::steady_clock::now() + budget;
  std::array<std::optional<std::string>, kShards> found;
  {
    std::vector<std::jthread> checks;
    for (std::size_t k = 0; k < kShards; ++k) {
      const fs::path file = fs::path(directory) / IndexStore::shard_file(k);
      if (!fs::exists(file)) continue;
      checks.emplace_back([&found, k, file, deadline] { found[k] = quick_check(file, deadline); });
    }
  }
  for (std::size_t k = 0; k < kShards; ++k) {
    if (found[k] && *found[k] != "ok") return IndexStore::shard_file(k) + " is damaged: " + *found[k];
  }
  return std::nullopt;
}

bool is_damage_error(std::string_view message) {
  return message.find(sqlite3_errstr(SQLITE_CORRUPT)) != std::string_view::npos ||
         message.find(sqlite3_errstr(SQLITE_NOTADB)) != std::string_view::npos ||
         message.find("no such table") != std::string_view::npos ||
         // FTS5's own, for its tables garbled: their configuration, or their records.
         message.find("vtable constructor failed") != std::string_view::npos ||
         message.find("invalid fts5 file format") != std::string_view::npos ||
         message.find(kDamagedDocument) != std::string_view::npos;
}

}  // namespace norvane::search_engine
