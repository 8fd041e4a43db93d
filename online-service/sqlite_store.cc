#include "online-service/sqlite_store.h"

namespace norvane::online_service {

namespace {

// Write-ahead logging without a flush per commit: a server answers many small writes, and a
// stand-in's metadata need not survive a power loss.
constexpr const char* kSchema = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
CREATE TABLE IF NOT EXISTS codes (digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, email TEXT NOT NULL,
  redirect_uri TEXT NOT NULL, challenge TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (digest TEXT PRIMARY KEY, user_id TEXT NOT NULL, email TEXT NOT NULL,
  used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS revisions (user_id TEXT NOT NULL, source TEXT NOT NULL, chat_id TEXT NOT NULL,
  hash TEXT NOT NULL, size INTEGER NOT NULL, seq INTEGER NOT NULL,
  PRIMARY KEY (user_id, source, chat_id, hash));
)sql";

}  // namespace

Result<std::unique_ptr<SqliteStore>> SqliteStore::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return Unexpected(Error("could not open " + path.string() + ": " + message));
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db));
  char* error = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "unknown error";
    sqlite3_free(error);
    return Unexpected(Error("could not create the schema: " + message));
  }
  return store;
}

SqliteStore::~SqliteStore() { sqlite3_close(db_); }

Result<void> SqliteStore::exec(std::string_view sql, const std::vector<std::string>& params,
                               std::vector<std::vector<std::string>>* rows) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return Unexpected(Error(std::string("SQL failed: ") + sqlite3_errmsg(db_)));
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].data(), static_cast<int>(params[i].size()),
                      SQLITE_TRANSIENT);
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    if (rows == nullptr) continue;
    auto& row = rows->emplace_back();
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row.emplace_back(text ? std::string(text, sqlite3_column_bytes(stmt, c)) : std::string());
    }
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_DONE) return Unexpected(Error(std::string("SQL failed: ") + sqlite3_errmsg(db_)));
  return {};
}

Result<void> SqliteStore::add_code(std::string_view digest, const Grant& grant) {
  return exec("INSERT INTO codes (digest, user_id, email, redirect_uri, challenge) VALUES (?, ?, ?, ?, ?)",
              {std::string(digest), grant.user_id, grant.email, grant.redirect_uri, grant.challenge});
}

Result<void> SqliteStore::add_refresh_token(std::string_view digest, const Grant& grant) {
  return exec("INSERT INTO refresh_tokens (digest, user_id, email) VALUES (?, ?, ?)",
              {std::string(digest), grant.user_id, grant.email});
}

Result<std::optional<SqliteStore::Grant>> SqliteStore::use(std::string_view table, std::string_view digest) {
  std::vector<std::vector<std::string>> rows;
  bool code = table == "codes";
  std::string columns = code ? "user_id, email, used, redirect_uri, challenge" : "user_id, email, used";
  NORVANE_CHECK(exec("SELECT " + columns + " FROM " + std::string(table) + " WHERE digest = ?", {std::string(digest)},
                     &rows));
  if (rows.empty()) return std::optional<Grant>();
  Grant grant;
  grant.user_id = rows[0][0];
  grant.email = rows[0][1];
  grant.used = rows[0][2] != "0";
  if (code) {
    grant.redirect_uri = rows[0][3];
    grant.challenge = rows[0][4];
  }
  NORVANE_CHECK(exec("UPDATE " + std::string(table) + " SET used = 1 WHERE digest = ?", {std::string(digest)}));
  return std::optional<Grant>(std::move(grant));
}

Result<std::optional<SqliteStore::Grant>> SqliteStore::use_code(std::string_view digest) { return use("codes", digest); }

Result<std::optional<SqliteStore::Grant>> SqliteStore::use_refresh_token(std::string_view digest) {
  return use("refresh_tokens", digest);
}

Result<void> SqliteStore::revoke_refresh_tokens() { return exec("UPDATE refresh_tokens SET used = 1", {}); }

Result<void> SqliteStore::add_revision(std::string_view user_id, const Revision& revision) {
  return exec(
      "INSERT OR REPLACE INTO revisions (user_id, source, chat_id, hash, size, seq) "
      "VALUES (?, ?, ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM revisions))",
      {std::string(user_id), revision.source, revision.chat_id, revision.hash, std::to_string(revision.size)});
}

Result<std::optional<SqliteStore::Revision>> SqliteStore::fullest_revision(std::string_view user_id,
                                                                           std::string_view source,
                                                                           std::string_view chat_id) {
  std::vector<std::vector<std::string>> rows;
  NORVANE_CHECK(exec("SELECT hash, size FROM revisions WHERE user_id = ? AND source = ? AND chat_id = ? "
                     "ORDER BY size DESC, seq DESC LIMIT 1",
                     {std::string(user_id), std::string(source), std::string(chat_id)}, &rows));
  if (rows.empty()) return std::optional<Revision>();
  return std::optional<Revision>(
      Revision{std::string(source), std::string(chat_id), rows[0][0], std::stoull(rows[0][1])});
}

Result<std::vector<SqliteStore::Revision>> SqliteStore::fullest_revisions(std::string_view user_id) {
  std::vector<std::vector<std::string>> rows;
  NORVANE_CHECK(exec("SELECT source, chat_id, hash, size FROM revisions r WHERE user_id = ?1 AND hash = "
                     "(SELECT hash FROM revisions s WHERE s.user_id = r.user_id AND s.source = r.source AND "
                     "s.chat_id = r.chat_id ORDER BY size DESC, seq DESC LIMIT 1) ORDER BY source, chat_id",
                     {std::string(user_id)}, &rows));
  std::vector<Revision> out;
  for (auto& row : rows) out.push_back(Revision{row[0], row[1], row[2], std::stoull(row[3])});
  return out;
}

}  // namespace norvane::online_service
