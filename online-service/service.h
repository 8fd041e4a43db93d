#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/result.h"
#include "online-service/records.h"
#include "online-service/sqlite_store.h"

namespace norvane::online_service {

enum class Listener { api, identity, control };

struct Request {
  std::string method;
  std::string target;  // path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  const std::string* header(std::string_view name) const;
};

struct Reply {
  std::uint16_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};
  std::optional<std::uint64_t> drop_after;  // close the connection after this many body bytes
};

struct Config {
  std::filesystem::path data_dir;
  std::string client_id = "client_standin";
  std::uint64_t token_lifetime_s = 3600;
};

// The online service and the identity service in one: every answer is computed here, the
// listeners only carry bytes. Thread-safe.
class Service {
 public:
  static Result<std::unique_ptr<Service>> open(Config config);

  // Where the listeners were bound; upload URLs point at the API listener.
  void set_ports(const BoundPorts& ports);
  Reply handle(Listener listener, const Request& request);
  // How fast the API listener reads request bodies (a slow link); nothing: at full speed.
  std::optional<std::uint64_t> read_rate();

 private:
  explicit Service(Config config, std::unique_ptr<SqliteStore> store);

  struct Bearer {
    std::string user_id;
    std::string email;
  };

  Reply route(Listener listener, const Request& request, std::string& endpoint);
  Reply api(const Request& request, std::string& endpoint);
  Reply identity(const Request& request, std::string& endpoint);
  Reply control(const Request& request);
  std::optional<Bearer> bearer(const Request& request);
  Reply authorize(const Request& request);
  Reply authenticate(const Request& request);
  Reply issue_tokens(const std::string& user_id, const std::string& email);
  Reply create_upload(const Bearer& who, const Request& request);
  Reply put_upload(std::string_view token, std::string_view body);
  // Stores one revision's bytes and records it; false when either fails.
  bool save_revision(const std::string& user, const std::string& source, const std::string& chat_id,
                     const std::string& hash, std::string_view body);
  Reply restore(const Bearer& who, std::string_view source, std::string_view chat_id);
  Reply search_messages(const Bearer& who, const Request& request);
  void apply(const FaultSpec& fault, Reply& reply) const;
  void record(Listener listener, const Request& request, const Reply& reply);

  Config config_;
  std::mutex mutex_;
  std::unique_ptr<SqliteStore> store_;
  std::string signing_key_;
  BoundPorts ports_;
  std::uint64_t generation_ = 0;
  std::uint16_t reused_refresh_status_ = 401;
  std::uint64_t read_rate_ = 0;
  AuthorizeScript authorize_script_;
  HistoryScript history_;
  std::map<std::string, std::deque<FaultSpec>, std::less<>> faults_;
  std::vector<RequestLogEntry> log_;
  Counters counters_;
};

}  // namespace norvane::online_service
