#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "search-engine/http_error.h"

namespace norvane::search_engine {

// Thin owners of SQLite handles. Every value reaches SQL through a bound parameter.
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  void bind(int index, std::string_view text);
  void bind(int index, std::int64_t value);
  // Binds bytes that stay valid and unchanged until the statement is reset: not copied.
  void bind_view(int index, std::string_view text);
  void bind_blob_view(int index, std::string_view bytes);
  void reset();
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  std::string_view text(int column) const;
  std::int64_t integer(int column) const;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// A statement of a connection's cache, in use until this goes: it is then reset for the next use.
class ReusedStatement {
 public:
  explicit ReusedStatement(Statement& stmt) : stmt_(&stmt) {}
  ReusedStatement(ReusedStatement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  ReusedStatement& operator=(ReusedStatement&&) = delete;
  ~ReusedStatement() {
    if (stmt_ != nullptr) stmt_->reset();
  }
  Statement& operator*() const { return *stmt_; }
  Statement* operator->() const { return stmt_; }

 private:
  Statement* stmt_;
};

// Whether opening a database may make it. An index's databases are made only when it is created:
// one that went missing since is never made again, empty, in its place.
enum class OpenMode { existing, create };

class Database {
 public:
  // Opens the database and registers the engine's tokenizer on the connection.
  static Outcome<std::unique_ptr<Database>> open(const std::string& path, OpenMode mode);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  Outcome<void> exec(const char* sql);
  Outcome<Statement> prepare(std::string_view sql);
  // The statement for `sql`, prepared on the first use and kept with the connection for the next
  // ones: for the few fixed statements that every search runs. SQLite prepares it again by itself
  // when the schema has changed. One use at a time.
  Outcome<ReusedStatement> reuse(std::string_view sql);
  std::string last_error() const;
  // The connection's last failure, as "SQLite: " and its message (see sqlite_failure).
  HttpError failure() const;
  sqlite3* get() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::deque<std::pair<std::string, Statement>> reused_;  // adding one moves none
};

// The longest path of a database SQLite opens: its unix files take paths of at most 512 bytes
// (`mxPathname`), and it refuses a database whose journal, named by adding "-journal", would not fit.
inline constexpr std::size_t kLongestDatabasePath = 512 - 8;

// Opens a connection as `sqlite3_open_v2` does (the handle is set even on failure, for its message).
// Every connection of the engine is opened through here: SQLite is set up on the first one, which
// must come before anything else starts the library. A link on the path is always refused
// (SQLITE_OPEN_NOFOLLOW), so that the name SQLite opens is a held folder's (see index_folder.h).
int open_connection(const std::string& path, int flags, sqlite3** db);

// A failure of SQLite on `db` (null when it could not be had), whose code was `rc`, as `prefix` and
// SQLite's message (with the system's, when a file could not be opened or read). It is passing
// (see HttpError) when SQLite ran short of memory or disk space, met a lock another holds, or could
// not open or read a file for a shortage of descriptors or memory.
HttpError sqlite_failure(sqlite3* db, int rc, const std::string& prefix);

// Steps a statement that returns no rows, and resets it for the next use.
Outcome<void> step_done(Statement& stmt, Database& db);

// A statement without rows that every search runs (BEGIN, COMMIT), on the connection's kept one.
Outcome<void> run_reused(Database& db, std::string_view sql);

}  // namespace norvane::search_engine
