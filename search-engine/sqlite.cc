#include "search-engine/sqlite.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "search-engine/index_folder.h"
#include "search-engine/shortage.h"
#include "search-engine/tokenizer.h"

namespace norvane::search_engine {

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bind_view(int index, std::string_view text) {
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
}

void Statement::bind_blob_view(int index, std::string_view bytes) {
  sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

void Statement::bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::step() { return sqlite3_step(stmt_); }

std::string_view Statement::text(int column) const {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return data ? std::string_view(data, sqlite3_column_bytes(stmt_, column)) : std::string_view();
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

namespace {

// The FTS5 tokenizer "norvane": the default tokenizer of tokenizer.h.
struct TokenizerInstance {};

int create_tokenizer(void*, const char**, int, Fts5Tokenizer** out) {
  *out = reinterpret_cast<Fts5Tokenizer*>(new TokenizerInstance);
  return SQLITE_OK;
}

void delete_tokenizer(Fts5Tokenizer* tokenizer) {
  delete reinterpret_cast<TokenizerInstance*>(tokenizer);
}

// Text that starts with 0xFF, a byte that UTF-8 never holds, is a list of whole tokens, each
// after a 0xFF: the raw values of a document, or a raw term of a query.
constexpr char kRawMark = '\xFF';

int run_tokenizer(Fts5Tokenizer*, void* context, int, const char* text, int length,
                  int (*token)(void*, int, const char*, int, int, int)) {
  int rc = SQLITE_OK;
  if (length > 0 && text[0] == kRawMark) {
    const std::string_view all(text, static_cast<std::size_t>(length));
    for (std::size_t start = 1; start <= all.size() && rc == SQLITE_OK;) {
      std::size_t end = std::min(all.find(kRawMark, start), all.size());
      if (end > start) {
        rc = token(context, 0, text + start, static_cast<int>(end - start), static_cast<int>(start),
                   static_cast<int>(end));
      }
      start = end + 1;
    }
    return rc;
  }
  tokenize(std::string_view(text, static_cast<std::size_t>(length)),
           [&](std::string_view t, std::size_t start, std::size_t end) {
             rc = token(context, 0, t.data(), static_cast<int>(t.size()), static_cast<int>(start),
                        static_cast<int>(end));
             return rc == SQLITE_OK;
           });
  return rc;
}

void pass_shards_guard(sqlite3_context* context, int, sqlite3_value**) { sqlite3_result_null(context); }

// FTS5's API, or SQLite's code for why it could not be asked (memory, or the schema's read).
std::pair<fts5_api*, int> fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_pointer(stmt, 1, &api, "fts5_api_ptr", nullptr);
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return {api, rc};
}

}  // namespace

int open_connection(const std::string& path, int flags, sqlite3** db) {
  // Without memory statistics SQLite's allocations take no global mutex, which the connections of
  // the engine's threads would otherwise all contend for (nearly half of a search's time went
  // waiting for it). Only possible before SQLite starts, which any open does: said when too late.
  static const bool configured = [] {
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) {
      std::fputs("SQLite was started before it could be set up: its memory statistics stay on\n", stderr);
    }
    if (!open_sqlite_files_through_held_folders()) {
      std::fputs("SQLite cannot open files through a folder's descriptor: index files are opened by path\n", stderr);
    }
    return true;
  }();
  (void)configured;
  return sqlite3_open_v2(path.c_str(), db, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
}

HttpError sqlite_failure(sqlite3* db, int rc, const std::string& prefix) {
  const int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  const int code = extended & 0xff;
  HttpError error{500, prefix + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc))};
  // The system's error number is the failure's only where a system call failed: SQLite records
  // whatever errno held for its other file failures (a link refused, a short read).
  const bool system_call = extended == SQLITE_CANTOPEN ||
                           (code == SQLITE_IOERR && extended != SQLITE_IOERR_SHORT_READ &&
                            extended != SQLITE_IOERR_CORRUPTFS && extended != SQLITE_IOERR_NOMEM);
  const int system = db != nullptr && system_call ? sqlite3_system_errno(db) : 0;
  if (system != 0) error.message += std::string(" (") + std::strerror(system) + ")";
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_PROTOCOL) {
    error.passing = Passing::lock;
  } else if (code == SQLITE_NOMEM || extended == SQLITE_IOERR_NOMEM) {
    error.passing = Passing::shortage;
  } else if (code == SQLITE_FULL) {
    error.passing = Passing::disk;
  } else if (system != 0) {
    error.passing = passing_of(system);
  }
  return error;
}

Outcome<std::unique_ptr<Database>> Database::open(const std::string& path, OpenMode mode) {
  sqlite3* db = nullptr;
  const int create = mode == OpenMode::create ? SQLITE_OPEN_CREATE : 0;
  int rc = open_connection(path, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX, &db);
  std::unique_ptr<Database> owner(new Database(db));
  if (rc != SQLITE_OK) return Unexpected(sqlite_failure(db, rc, "could not open " + path + ": "));
  // SQLite's own fallback when the file could not be opened for writing in passing, on which every
  // write would fail: the open fails instead, as what refused the writing (see index_folder.h).
  if (const int refused = write_refused_in_passing(path); refused != 0 && sqlite3_db_readonly(db, "main") == 1) {
    return Unexpected(system_failure("could not open " + path + " for writing", refused));
  }
  sqlite3_busy_timeout(db, 10000);
  const auto [api, asked] = fts5_of(db);
  if (asked != SQLITE_OK) return Unexpected(sqlite_failure(db, asked, "could not open " + path + ": "));
  if (api == nullptr) return internal_error("SQLite was built without FTS5");
  // An index in several databases guards its first one against builds that know only that one
  // (see shard.cc): this engine passes the guard.
  if (sqlite3_create_function_v2(db, "index_in_shards_needs_a_newer_engine", 0, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 nullptr, pass_shards_guard, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return Unexpected(sqlite_failure(db, SQLITE_ERROR, "could not register a function: "));
  }
  static fts5_tokenizer tokenizer{create_tokenizer, delete_tokenizer, run_tokenizer};
  if (api->xCreateTokenizer(api, "norvane", nullptr, &tokenizer, nullptr) != SQLITE_OK) {
    return Unexpected(sqlite_failure(db, SQLITE_ERROR, "could not register the tokenizer: "));
  }
  return owner;
}

Database::~Database() {
  reused_.clear();
  sqlite3_close_v2(db_);
}

Outcome<void> Database::exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Unexpected(failure());
  return {};
}

Outcome<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, nullptr) != SQLITE_OK) {
    return Unexpected(failure());
  }
  return Statement(stmt);
}

Outcome<ReusedStatement> Database::reuse(std::string_view sql) {
  for (auto& [text, stmt] : reused_) {
    if (text == sql) return ReusedStatement(stmt);
  }
  auto stmt = NORVANE_TRY(prepare(sql));
  return ReusedStatement(reused_.emplace_back(std::string(sql), std::move(stmt)).second);
}

std::string Database::last_error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

HttpError Database::failure() const { return sqlite_failure(db_, SQLITE_NOMEM, "SQLite: "); }

Outcome<void> step_done(Statement& stmt, Database& db) {
  int rc = stmt.step();
  stmt.reset();
  if (rc != SQLITE_DONE) return Unexpected(db.failure());
  return {};
}

Outcome<void> run_reused(Database& db, std::string_view sql) {
  auto stmt = NORVANE_TRY(db.reuse(sql));
  if (stmt->step() != SQLITE_DONE) return Unexpected(db.failure());
  return {};
}

}  // namespace norvane::search_engine
