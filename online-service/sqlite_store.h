#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace norvane::online_service {

// The stand-in's metadata: authorization codes, refresh tokens (both kept as digests only) and
// the revisions of uploaded chats. Every value reaches SQL through a bound parameter. Not
// thread-safe: the service serializes its calls.
class SqliteStore {
 public:
  struct Grant {
    std::string user_id;
    std::string email;
    std::string redirect_uri;  // codes only
    std::string challenge;     // codes only
    bool used = false;
  };
  struct Revision {
    std::string source;
    std::string chat_id;
    std::string hash;
    std::uint64_t size = 0;
  };

  static Result<std::unique_ptr<SqliteStore>> open(const std::filesystem::path& path);
  ~SqliteStore();
  SqliteStore(const SqliteStore&) = delete;
  SqliteStore& operator=(const SqliteStore&) = delete;

  Result<void> add_code(std::string_view digest, const Grant& grant);
  // The code's grant as it was, marking it used.
  Result<std::optional<Grant>> use_code(std::string_view digest);
  Result<void> add_refresh_token(std::string_view digest, const Grant& grant);
  Result<std::optional<Grant>> use_refresh_token(std::string_view digest);
  Result<void> revoke_refresh_tokens();

  Result<void> add_revision(std::string_view user_id, const Revision& revision);
  // The chat's largest revision (the latest of equal sizes).
  Result<std::optional<Revision>> fullest_revision(std::string_view user_id, std::string_view source,
                                                   std::string_view chat_id);
  // The fullest revision of every chat of the user.
  Result<std::vector<Revision>> fullest_revisions(std::string_view user_id);

 private:
  explicit SqliteStore(sqlite3* db) : db_(db) {}
  Result<void> exec(std::string_view sql, const std::vector<std::string>& params,
                    std::vector<std::vector<std::string>>* rows = nullptr);
  Result<std::optional<Grant>> use(std::string_view table, std::string_view digest);

  sqlite3* db_;
};

}  // namespace norvane::online_service
