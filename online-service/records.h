#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/codec/codec.h"

// The stand-in's own records: the identity service's bodies and the control API. The online
// API's bodies are the product's records (common-api), so a reply the product cannot read fails
// the stand-in's tests too.
namespace norvane::online_service {

namespace codec = common::codec;

// A token request. Closed: a member the product must not send (a client secret, say) is refused.
struct AuthenticateRequest {
  std::string grant_type;
  std::string client_id;
  std::optional<std::string> code;
  std::optional<std::string> code_verifier;
  std::optional<std::string> refresh_token;
};

struct IdentityUser {
  std::string object = "user";
  std::string id;
  std::string email;
  bool email_verified = true;
  std::optional<std::string> first_name;
  std::optional<std::string> last_name;
  std::string created_at = "2026-01-01T00:00:00.000Z";
};

// The answer to a grant, with more members than a client relies on.
struct AuthenticateResponse {
  IdentityUser user;
  std::optional<std::string> organization_id;
  std::string access_token;
  std::string refresh_token;
  std::string authentication_method = "GoogleOAuth";
};

struct IdentityErrorBody {
  std::string error;
  std::string error_description;
};

// What an upload URL grants: one PUT of bytes with this digest, until `exp`.
struct UploadGrant {
  std::string user;
  std::string source;
  std::string chat_id;
  std::string hash;
  std::uint64_t exp = 0;
};

// One scripted fault; the next request to `endpoint` takes it.
struct FaultSpec {
  std::string endpoint;
  std::optional<std::uint16_t> status;      // answer with this status instead
  std::optional<std::string> body;          // with `status`, its body; alone, replaces the body
  std::optional<std::uint64_t> delay_ms;    // wait before answering
  std::optional<std::uint64_t> drop_after;  // close after this many body bytes
  std::optional<std::string> hash;          // restore: "missing", or the header value to send
  std::optional<std::string> upload_url;    // uploads: the upload URL to hand out
};

// An online copy put in place directly, as if it had been uploaded.
struct SavedCopy {
  std::string user_id;
  std::string source;
  std::string chat_id;
  std::string body;
};

// How the next authorizations end: "approve", "deny", "wrong_state" or "no_code".
struct AuthorizeScript {
  std::string mode = "approve";
  std::optional<std::string> user_id;
  std::optional<std::string> email;
};

struct SettingsUpdate {
  std::optional<std::uint64_t> token_lifetime_s;
  std::optional<std::uint16_t> reused_refresh_status;
  std::optional<std::uint64_t> read_bytes_per_second;  // 0: request bodies are read at full speed
};

struct HistoryScript {
  std::optional<common::json::Value> search;
  std::optional<common::json::Value> read;
};

struct RequestLogEntry {
  std::string listener;
  std::string method;
  std::string path;
  std::map<std::string, std::string, std::less<>> headers;  // token values hashed
  std::uint16_t status = 0;
};

struct Counters {
  std::uint64_t code_grants = 0;
  std::uint64_t refresh_grants = 0;
  std::uint64_t uploads = 0;
  std::uint64_t puts = 0;
  std::uint64_t restores = 0;
};

struct BoundPorts {
  std::uint16_t api_port = 0;
  std::uint16_t identity_port = 0;
  std::uint16_t control_port = 0;
};

constexpr auto codec_schema(codec::Type<AuthenticateRequest>) {
  using R = AuthenticateRequest;
  return codec::record<R>("struct AuthenticateRequest", codec::closed, codec::required("grant_type", &R::grant_type),
                          codec::required("client_id", &R::client_id), codec::omitted_when_none("code", &R::code),
                          codec::omitted_when_none("code_verifier", &R::code_verifier),
                          codec::omitted_when_none("refresh_token", &R::refresh_token))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<IdentityUser>) {
  using R = IdentityUser;
  return codec::record<R>("struct IdentityUser", codec::closed, codec::required("object", &R::object),
                          codec::required("id", &R::id), codec::required("email", &R::email),
                          codec::required("email_verified", &R::email_verified),
                          codec::null_when_none("first_name", &R::first_name),
                          codec::null_when_none("last_name", &R::last_name), codec::required("created_at", &R::created_at));
}

constexpr auto codec_schema(codec::Type<AuthenticateResponse>) {
  using R = AuthenticateResponse;
  return codec::record<R>("struct AuthenticateResponse", codec::closed, codec::required("user", &R::user),
                          codec::null_when_none("organization_id", &R::organization_id),
                          codec::required("access_token", &R::access_token),
                          codec::required("refresh_token", &R::refresh_token),
                          codec::required("authentication_method", &R::authentication_method));
}

constexpr auto codec_schema(codec::Type<IdentityErrorBody>) {
  using R = IdentityErrorBody;
  return codec::record<R>("struct IdentityErrorBody", codec::closed, codec::required("error", &R::error),
                          codec::required("error_description", &R::error_description));
}

constexpr auto codec_schema(codec::Type<UploadGrant>) {
  using R = UploadGrant;
  return codec::record<R>("struct UploadGrant", codec::closed, codec::required("user", &R::user),
                          codec::required("source", &R::source), codec::required("chat_id", &R::chat_id),
                          codec::required("hash", &R::hash), codec::required("exp", &R::exp))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<FaultSpec>) {
  using R = FaultSpec;
  return codec::record<R>("struct FaultSpec", codec::closed, codec::required("endpoint", &R::endpoint),
                          codec::omitted_when_none("status", &R::status), codec::omitted_when_none("body", &R::body),
                          codec::omitted_when_none("delay_ms", &R::delay_ms),
                          codec::omitted_when_none("drop_after", &R::drop_after),
                          codec::omitted_when_none("hash", &R::hash),
                          codec::omitted_when_none("upload_url", &R::upload_url))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<AuthorizeScript>) {
  using R = AuthorizeScript;
  return codec::record<R>("struct AuthorizeScript", codec::closed, codec::required("mode", &R::mode),
                          codec::omitted_when_none("user_id", &R::user_id), codec::omitted_when_none("email", &R::email))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<SavedCopy>) {
  using R = SavedCopy;
  return codec::record<R>("struct SavedCopy", codec::closed, codec::required("user_id", &R::user_id),
                          codec::required("source", &R::source), codec::required("chat_id", &R::chat_id),
                          codec::required("body", &R::body))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<SettingsUpdate>) {
  using R = SettingsUpdate;
  return codec::record<R>("struct SettingsUpdate", codec::closed,
                          codec::omitted_when_none("token_lifetime_s", &R::token_lifetime_s),
                          codec::omitted_when_none("reused_refresh_status", &R::reused_refresh_status),
                          codec::omitted_when_none("read_bytes_per_second", &R::read_bytes_per_second))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<HistoryScript>) {
  using R = HistoryScript;
  return codec::record<R>("struct HistoryScript", codec::closed, codec::omitted_when_none("search", &R::search),
                          codec::omitted_when_none("read", &R::read))
      .objects_only();
}

constexpr auto codec_schema(codec::Type<RequestLogEntry>) {
  using R = RequestLogEntry;
  return codec::record<R>("struct RequestLogEntry", codec::closed, codec::required("listener", &R::listener),
                          codec::required("method", &R::method), codec::required("path", &R::path),
                          codec::required("headers", &R::headers), codec::required("status", &R::status));
}

constexpr auto codec_schema(codec::Type<Counters>) {
  using R = Counters;
  return codec::record<R>("struct Counters", codec::closed, codec::required("code_grants", &R::code_grants),
                          codec::required("refresh_grants", &R::refresh_grants),
                          codec::required("uploads", &R::uploads), codec::required("puts", &R::puts),
                          codec::required("restores", &R::restores));
}

constexpr auto codec_schema(codec::Type<BoundPorts>) {
  using R = BoundPorts;
  return codec::record<R>("struct BoundPorts", codec::closed, codec::required("api_port", &R::api_port),
                          codec::required("identity_port", &R::identity_port),
                          codec::required("control_port", &R::control_port));
}

}  // namespace norvane::online_service
