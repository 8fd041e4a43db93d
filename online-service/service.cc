#include "online-service/service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "common-api/identifiers.h"
#include "common-api/navigation.h"
#include "common-api/online_records.h"
#include "common-api/url_encoding.h"
#include "common-api/user_id.h"
#include "common/base64url.h"
#include "common/parser/agent_chat.h"
#include "common/unicode.h"
#include "search/loopback_http.h"
#include "search/normalized_message.h"
#include "common/blake3_hasher.h"
#include "common/codec/text.h"
#include "common/json/reader.h"
#include "online-service/crypto.h"

namespace norvane::online_service {

namespace {

constexpr std::string_view kJson = "application/json";

std::uint64_t now_seconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

Reply json_reply(std::uint16_t status, std::string body) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("content-type", std::string(kJson));
  reply.body = std::move(body);
  return reply;
}

template <typename T>
Reply record_reply(std::uint16_t status, const T& record) {
  return json_reply(status, common::codec::to_text(record));
}

Reply error_reply(std::uint16_t status, std::string_view error, std::string_view description) {
  return record_reply(status, IdentityErrorBody{std::string(error), std::string(description)});
}

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
  return common_api::url::parse_form_urlencoded(query);
}

std::vector<std::string> segments(std::string_view path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    if (path.front() == '/') path.remove_prefix(1);
    auto slash = path.find('/');
    out.push_back(common_api::url::percent_decode(path.substr(0, slash)));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash);
  }
  return out;
}

bool valid_source(std::string_view s) { return s == "codex" || s == "claude-code"; }

// Writes `bytes` as `path` through a temporary sibling: readers see the whole file or none.
Result<void> write_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return Unexpected(Error("could not create " + path.parent_path().string() + ": " + ec.message()));
  std::filesystem::path temp = path;
  temp += ".tmp-" + random_token(8);
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Unexpected(Error("could not create " + temp.string() + ": " + std::strerror(errno)));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(temp, ec);
    return Unexpected(Error("could not write " + path.string()));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Unexpected(Error("could not open " + path.string()));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::optional<common_api::MessageRole> message_role(std::string_view role) {
  if (role == "user") return common_api::MessageRole::user;
  if (role == "developer") return common_api::MessageRole::developer;
  if (role == "assistant") return common_api::MessageRole::assistant;
  if (role == "tool") return common_api::MessageRole::tool;
  return std::nullopt;
}

// "2026-01-02T03:04:05.678Z".
std::string rfc3339_millis(std::int64_t millis) {
  std::int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
  auto time = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis - seconds * 1000));
  return text;
}

const char* listener_name(Listener l) {
  switch (l) {
    case Listener::api: return "api";
    case Listener::identity: return "identity";
    case Listener::control: return "control";
  }
  return "";
}

}  // namespace

const std::string* Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) return &value;
  }
  return nullptr;
}

Service::Service(Config config, std::unique_ptr<SqliteStore> store)
    : config_(std::move(config)), store_(std::move(store)), signing_key_(random_token(32)) {}

Result<std::unique_ptr<Service>> Service::open(Config config) {
  std::error_code ec;
  std::filesystem::create_directories(config.data_dir, ec);
  if (ec) return Unexpected(Error("could not create " + config.data_dir.string() + ": " + ec.message()));
  auto store = SqliteStore::open(config.data_dir / "metadata.sqlite3");
  if (!store) return Unexpected(std::move(store).error());
  return std::unique_ptr<Service>(new Service(std::move(config), std::move(store).value()));
}

void Service::set_ports(const BoundPorts& ports) {
  std::lock_guard lock(mutex_);
  ports_ = ports;
}

Reply Service::handle(Listener listener, const Request& request) {
  std::lock_guard lock(mutex_);
  std::string endpoint;
  Reply reply = route(listener, request, endpoint);
  record(listener, request, reply);
  return reply;
}

std::optional<std::uint64_t> Service::read_rate() {
  std::lock_guard lock(mutex_);
  if (read_rate_ == 0) return std::nullopt;
  return read_rate_;
}

Reply Service::route(Listener listener, const Request& request, std::string& endpoint) {
  if (listener == Listener::control) return control(request);
  Reply reply = listener == Listener::api ? api(request, endpoint) : identity(request, endpoint);
  auto queue = faults_.find(endpoint);
  if (queue != faults_.end() && !queue->second.empty()) {
    FaultSpec fault = std::move(queue->second.front());
    queue->second.pop_front();
    apply(fault, reply);
  }
  return reply;
}

void Service::apply(const FaultSpec& fault, Reply& reply) const {
  if (fault.status) {
    reply = json_reply(*fault.status, fault.body.value_or(R"({"error":"scripted fault"})"));
  } else if (fault.body) {
    reply.body = *fault.body;
  }
  if (fault.hash) {
    std::erase_if(reply.headers, [](const auto& h) { return h.first == "x-norvane-content-hash"; });
    if (*fault.hash != "missing") reply.headers.emplace_back("x-norvane-content-hash", *fault.hash);
  }
  if (fault.upload_url && reply.status == 200) {
    if (auto answer = common::codec::read_text<common_api::CreateUploadResponse>(reply.body)) {
      answer->upload_url = *fault.upload_url;
      reply.body = common::codec::to_text(*answer);
    }
  }
  if (fault.delay_ms) reply.delay = std::chrono::milliseconds(*fault.delay_ms);
  reply.drop_after = fault.drop_after;
}

void Service::record(Listener listener, const Request& request, const Reply& reply) {
  RequestLogEntry entry;
  entry.listener = listener_name(listener);
  entry.method = request.method;
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  // An upload URL is a capability: the log keeps only that there was one.
  entry.path = path.starts_with("/upload/") ? "/upload/…" : std::string(path);
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    entry.headers[lower] = lower == "authorization" ? "sha256:" + sha256_hex(value).substr(0, 16) : value;
  }
  entry.status = reply.status;
  log_.push_back(std::move(entry));
}

std::optional<Service::Bearer> Service::bearer(const Request& request) {
  const std::string* header = request.header("authorization");
  if (header == nullptr || !header->starts_with("Bearer ")) return std::nullopt;
  auto claims = verify_access_token(signing_key_, std::string_view(*header).substr(7));
  if (!claims || claims->expires <= now_seconds() || claims->generation != generation_) return std::nullopt;
  return Bearer{claims->user_id, claims->email};
}

Reply Service::api(const Request& request, std::string& endpoint) {
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  const std::string& method = request.method;
  auto parts = segments(path);
  if (method == "GET" && path == "/auth/config") {
    endpoint = "auth_config";
    return record_reply(200, common_api::AuthConfigResponse{config_.client_id});
  }
  if (method == "PUT" && parts.size() == 2 && parts[0] == "upload") {
    endpoint = "upload_put";
    return put_upload(parts[1], request.body);
  }
  if (path == "/auth/logout") endpoint = "logout";
  else if (path == "/uploads") endpoint = "uploads";
  else if (parts.size() == 4 && parts[0] == "chats" && parts[3] == "restore") endpoint = "restore";
  else if (path == "/messages/search") endpoint = "messages_search";
  else if (path == "/history/search") endpoint = "history_search";
  else if (path == "/history/read") endpoint = "history_read";
  else return json_reply(404, R"({"error":"not found"})");
  auto who = bearer(request);
  if (!who) return json_reply(401, R"({"error":"unauthorized"})");
  if (endpoint == "logout" && method == "POST") return Reply{204, {}, {}, {}, {}};
  if (endpoint == "uploads" && method == "POST") return create_upload(*who, request);
  if (endpoint == "restore" && method == "GET") return restore(*who, parts[1], parts[2]);
  if (endpoint == "messages_search" && method == "POST") return search_messages(*who, request);
  if (endpoint == "history_search" && method == "POST") {
    if (!common::codec::read_text<common_api::HistorySearchRequest>(request.body)) return json_reply(400, R"({"error":"bad request"})");
    if (history_.search) return json_reply(200, common::json::to_string(*history_.search));
    return record_reply(200, common_api::HistorySearchResponse{});
  }
  if (endpoint == "history_read" && method == "POST") {
    if (!common::codec::read_text<common_api::HistoryReadRequest>(request.body)) return json_reply(400, R"({"error":"bad request"})");
    if (history_.read) return json_reply(200, common::json::to_string(*history_.read));
    return record_reply(200, common_api::HistoryReadResponse{});
  }
  return json_reply(405, R"({"error":"method not allowed"})");
}

Reply Service::create_upload(const Bearer& who, const Request& request) {
  auto asked = common::codec::read_text<common_api::CreateUploadRequest>(request.body);
  if (!asked || !asked->content_hash) return json_reply(400, R"({"error":"bad upload request"})");
  ++counters_.uploads;
  std::string source(common_api::to_string(asked->source));
  UploadGrant grant{who.user_id, source, asked->chat_id.str(), asked->content_hash->str(), now_seconds() + 3600};
  std::string payload = common::base64url_encode(common::codec::to_text(grant));
  std::string signature = common::base64url_encode(hmac_sha256(signing_key_, payload));
  common_api::CreateUploadResponse answer;
  answer.object_key = grant.user + "/" + grant.source + "/" + grant.chat_id + "/" + grant.hash + ".jsonl";
  answer.method = common_api::UploadMethod::put;
  answer.upload_url = "http://127.0.0.1:" + std::to_string(ports_.api_port) + "/upload/" + payload + "." + signature;
  return record_reply(200, answer);
}

Reply Service::put_upload(std::string_view token, std::string_view body) {
  auto dot = token.find('.');
  if (dot == std::string_view::npos) return json_reply(403, R"({"error":"invalid upload URL"})");
  std::string_view payload = token.substr(0, dot);
  auto signature = common::base64url_decode(token.substr(dot + 1));
  if (!signature || !equal_in_constant_time(*signature, hmac_sha256(signing_key_, payload))) {
    return json_reply(403, R"({"error":"invalid upload URL"})");
  }
  auto text = common::base64url_decode(payload);
  auto grant = text ? common::codec::read_text<UploadGrant>(*text) : Result<UploadGrant>(Unexpected(Error("bad payload")));
  if (!grant || grant->exp <= now_seconds()) return json_reply(403, R"({"error":"expired upload URL"})");
  ++counters_.puts;
  if (common::blake3_hex(body) != grant->hash) {
    return json_reply(400, R"({"error":"the body does not match the requested content hash"})");
  }
  if (!save_revision(grant->user, grant->source, grant->chat_id, grant->hash, body)) {
    return json_reply(500, R"({"error":"could not store"})");
  }
  return Reply{200, {}, {}, {}, {}};
}

bool Service::save_revision(const std::string& user, const std::string& source, const std::string& chat_id,
                            const std::string& hash, std::string_view body) {
  auto path = config_.data_dir / "objects" / user / source / chat_id / (hash + ".jsonl");
  if (!write_atomically(path, body)) return false;
  SqliteStore::Revision revision{source, chat_id, hash, body.size()};
  return bool(store_->add_revision(user, revision));
}

Reply Service::restore(const Bearer& who, std::string_view source, std::string_view chat_id) {
  if (!valid_source(source) || !common_api::ChatId::from_str(chat_id)) return json_reply(400, R"({"error":"bad chat"})");
  auto revision = store_->fullest_revision(who.user_id, source, chat_id);
  if (!revision) return json_reply(500, R"({"error":"metadata failed"})");
  if (!*revision) return json_reply(404, R"({"error":"chat not found"})");
  auto bytes = read_file(config_.data_dir / "objects" / who.user_id / std::string(source) / std::string(chat_id) /
                         ((*revision)->hash + ".jsonl"));
  if (!bytes) return json_reply(500, R"({"error":"object missing"})");
  ++counters_.restores;
  Reply reply;
  reply.headers.emplace_back("content-type", "application/octet-stream");
  reply.headers.emplace_back("x-norvane-content-hash", (*revision)->hash);
  reply.body = std::move(bytes).value();
  return reply;
}

Reply Service::search_messages(const Bearer& who, const Request& request) {
  auto asked = common::codec::read_text<common_api::SearchChatsRequest>(request.body);
  if (!asked) return json_reply(400, R"({"error":"bad request"})");
  auto revisions = store_->fullest_revisions(who.user_id);
  if (!revisions) return json_reply(500, R"({"error":"metadata failed"})");
  boost::uuids::uuid owner{};
  auto subject = common_api::user_id_from_subject(who.user_id);
  std::copy(subject.bytes.begin(), subject.bytes.end(), owner.begin());
  const std::string needle = common::to_lower(asked->query);
  const std::size_t limit = asked->limit.value_or(20);
  common_api::SearchMessagesResponse answer;
  for (const auto& revision : *revisions) {
    if (answer.messages.size() >= limit) break;
    auto source = revision.source == "codex" ? common::parser::SourceKind::codex : common::parser::SourceKind::claude_code;
    auto chat_id = common_api::ChatId::from_str(revision.chat_id);
    if (!chat_id) continue;
    if (!asked->chats.empty() &&
        std::find(asked->chats.begin(), asked->chats.end(), common_api::ChatRef{source, *chat_id}) == asked->chats.end()) {
      continue;
    }
    auto bytes = read_file(config_.data_dir / "objects" / who.user_id / revision.source / revision.chat_id /
                           (revision.hash + ".jsonl"));
    if (!bytes) continue;
    common::parser::ChatParser parser(source, common::parser::ParseMode::search);
    if (!parser.push(*bytes)) continue;
    auto chat = parser.finish();
    if (!chat) continue;
    auto messages = chat->into_search_messages();
    if (!messages) continue;
    for (auto& message : *messages) {
      if (answer.messages.size() >= limit) break;
      auto role = message_role(message.role);
      if (!role || common::to_lower(message.text).find(needle) == std::string::npos) continue;
      auto id = common_api::MessageId::from_str(search::message_id(owner, source, message.id, message.content_hash));
      auto timestamp = common::Timestamp::parse(rfc3339_millis(message.timestamp_ms));
      if (!id || !timestamp) continue;
      common_api::SearchMessage found;
      found.message_id = std::move(id).value();
      found.source = source;
      found.chat_id = *chat_id;
      found.role = *role;
      found.timestamp = std::move(timestamp).value();
      found.text = std::move(message.text);
      answer.messages.push_back(std::move(found));
    }
  }
  return record_reply(200, answer);
}

Reply Service::identity(const Request& request, std::string& endpoint) {
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  if (request.method == "GET" && path == "/user_management/authorize") {
    endpoint = "authorize";
    return authorize(request);
  }
  if (request.method == "POST" && path == "/user_management/authenticate") {
    endpoint = "authenticate";
    return authenticate(request);
  }
  return json_reply(404, R"({"error":"not found"})");
}

Reply Service::authorize(const Request& request) {
  auto q = request.target.find('?');
  auto pairs = query_pairs(q == std::string::npos ? std::string_view() : std::string_view(request.target).substr(q + 1));
  const char* expected[] = {"client_id", "redirect_uri", "response_type", "provider",
                            "state", "code_challenge", "code_challenge_method"};
  if (pairs.size() != 7) return error_reply(400, "invalid_request", "expected exactly seven parameters");
  for (std::size_t i = 0; i < 7; ++i) {
    if (pairs[i].first != expected[i]) return error_reply(400, "invalid_request", "parameters out of order");
  }
  const std::string& redirect = pairs[1].second;
  if (pairs[0].second != config_.client_id) return error_reply(400, "invalid_client", "unknown client_id");
  if (pairs[2].second != "code" || pairs[3].second != "authkit" || pairs[6].second != "S256" ||
      pairs[5].second.size() != 43 || pairs[4].second.empty()) {
    return error_reply(400, "invalid_request", "unsupported authorization parameters");
  }
  if (!redirect.starts_with("http://127.0.0.1:") || !redirect.ends_with("/auth/callback")) {
    return error_reply(400, "invalid_request", "redirect_uri must be a loopback callback");
  }
  std::string state = pairs[4].second;
  std::string location = redirect + "?";
  const std::string& mode = authorize_script_.mode;
  if (mode == "deny") {
    location += "error=access_denied&error_description=" + search::form_encode("The user denied access") + "&state=" +
                search::form_encode(state);
  } else if (mode == "no_code") {
    location += "state=" + search::form_encode(state);
  } else {
    std::string code = random_token(24);
    SqliteStore::Grant grant{authorize_script_.user_id.value_or("user_01STANDIN"),
                             authorize_script_.email.value_or("user@example.com"), redirect, pairs[5].second, false};
    if (!store_->add_code(sha256_hex(code), grant)) return error_reply(500, "server_error", "could not store the code");
    location += "code=" + search::form_encode(code) + "&state=" + search::form_encode(mode == "wrong_state" ? "wrong" + state : state);
  }
  Reply reply{302, {{"location", location}}, {}, {}, {}};
  return reply;
}

Reply Service::authenticate(const Request& request) {
  auto asked = common::codec::read_text<AuthenticateRequest>(request.body);
  if (!asked) return error_reply(400, "invalid_request", asked.error().message());
  if (asked->client_id != config_.client_id) return error_reply(401, "invalid_client", "unknown client_id");
  if (asked->grant_type == "authorization_code") {
    if (!asked->code || !asked->code_verifier || asked->refresh_token) {
      return error_reply(400, "invalid_request", "a code grant takes code, code_verifier and client_id");
    }
    auto grant = store_->use_code(sha256_hex(*asked->code));
    if (!grant) return error_reply(500, "server_error", grant.error().message());
    if (!*grant || (*grant)->used) return error_reply(400, "invalid_grant", "the code is invalid or was used");
    std::string challenge = common::base64url_encode(sha256(*asked->code_verifier));
    if (!equal_in_constant_time(challenge, (*grant)->challenge)) {
      return error_reply(400, "invalid_grant", "the code verifier does not match the challenge");
    }
    ++counters_.code_grants;
    return issue_tokens((*grant)->user_id, (*grant)->email);
  }
  if (asked->grant_type == "refresh_token") {
    if (!asked->refresh_token || asked->code || asked->code_verifier) {
      return error_reply(400, "invalid_request", "a refresh grant takes refresh_token and client_id");
    }
    auto grant = store_->use_refresh_token(sha256_hex(*asked->refresh_token));
    if (!grant) return error_reply(500, "server_error", grant.error().message());
    if (!*grant) return error_reply(400, "invalid_grant", "unknown refresh token");
    if ((*grant)->used) return error_reply(reused_refresh_status_, "invalid_grant", "the refresh token was used or revoked");
    ++counters_.refresh_grants;
    return issue_tokens((*grant)->user_id, (*grant)->email);
  }
  return error_reply(400, "unsupported_grant_type", "unsupported grant_type");
}

Reply Service::issue_tokens(const std::string& user_id, const std::string& email) {
  std::uint64_t now = now_seconds();
  AuthenticateResponse answer;
  answer.user.id = user_id;
  answer.user.email = email;
  answer.access_token = sign_access_token(signing_key_, {user_id, email, now, now + config_.token_lifetime_s, generation_});
  answer.refresh_token = random_token(32);
  if (!store_->add_refresh_token(sha256_hex(answer.refresh_token), {user_id, email, {}, {}, false})) {
    return error_reply(500, "server_error", "could not store the refresh token");
  }
  return record_reply(200, answer);
}

Reply Service::control(const Request& request) {
  std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  auto bad = [](const Error& e) { return json_reply(400, common::codec::to_text(IdentityErrorBody{"bad_request", e.message()})); };
  auto ok = [] { return Reply{204, {}, {}, {}, {}}; };
  if (request.method == "GET" && path == "/control/log") {
    return json_reply(200, common::codec::to_text(log_));
  }
  if (request.method == "GET" && path == "/control/counters") return record_reply(200, counters_);
  if (request.method != "POST") return json_reply(404, R"({"error":"not found"})");
  if (path == "/control/faults") {
    auto fault = common::codec::read_text<FaultSpec>(request.body);
    if (!fault) return bad(fault.error());
    faults_[fault->endpoint].push_back(std::move(fault).value());
    return ok();
  }
  if (path == "/control/authorize") {
    auto script = common::codec::read_text<AuthorizeScript>(request.body);
    if (!script) return bad(script.error());
    authorize_script_ = std::move(script).value();
    return ok();
  }
  if (path == "/control/settings") {
    auto settings = common::codec::read_text<SettingsUpdate>(request.body);
    if (!settings) return bad(settings.error());
    if (settings->token_lifetime_s) config_.token_lifetime_s = *settings->token_lifetime_s;
    if (settings->reused_refresh_status) reused_refresh_status_ = *settings->reused_refresh_status;
    if (settings->read_bytes_per_second) read_rate_ = *settings->read_bytes_per_second;
    return ok();
  }
  if (path == "/control/history") {
    auto script = common::codec::read_text<HistoryScript>(request.body);
    if (!script) return bad(script.error());
    history_ = std::move(script).value();
    return ok();
  }
  if (path == "/control/objects") {
    auto copy = common::codec::read_text<SavedCopy>(request.body);
    if (!copy) return bad(copy.error());
    bool plain_user = copy->user_id.starts_with("user_") &&
                      std::all_of(copy->user_id.begin(), copy->user_id.end(),
                                  [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
    if (!plain_user || !valid_source(copy->source) || !common_api::ChatId::from_str(copy->chat_id)) {
      return bad(Error("bad chat"));
    }
    if (!save_revision(copy->user_id, copy->source, copy->chat_id, common::blake3_hex(copy->body), copy->body)) {
      return json_reply(500, R"({"error":"could not store"})");
    }
    return ok();
  }
  if (path == "/control/revoke") {
    ++generation_;
    if (!store_->revoke_refresh_tokens()) return json_reply(500, R"({"error":"metadata failed"})");
    return ok();
  }
  return json_reply(404, R"({"error":"not found"})");
}

}  // namespace norvane::online_service
