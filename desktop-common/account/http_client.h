#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/verb.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// Answers read whole into memory are capped, so a wrong or hostile server cannot exhaust memory.
inline constexpr std::uint64_t kJsonBodyLimit = std::uint64_t{64} << 20;
// A saved chat file downloaded again; large, but still bounded.
inline constexpr std::uint64_t kRestoreBodyLimit = std::uint64_t{2} << 30;

struct HttpRequest {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::string url;  // an absolute http or https URL
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;  // sent when not empty
  std::string body;
};

// A response whose body has been read completely.
struct HttpResponse {
  std::uint16_t status = 0;
  boost::beast::http::fields headers;
  std::string body;
};

// A request that got no complete response. The text names only the URL's origin, after
// " for url (", never its path or query (an upload URL is a capability).
struct HttpError {
  RequestFailure kind = RequestFailure::other;
  Error error;
};

struct ResponseLimits {
  std::uint64_t body_limit = kJsonBodyLimit;
  // Without it the whole request is bounded by the client's request time-out; with it, only
  // each wait for progress is, so a large body on a slow link still gets through.
  std::optional<std::chrono::steady_clock::duration> stall_timeout;
};

// One HTTP client with TLS, shared by every clone of the online client. TLS verifies the peer
// against the system's trust store (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR
// are honoured), sends SNI and checks the host name. Redirects are never followed: a 3xx answer
// is returned like any other. Each request goes on a connection of its own.
class HttpClient {
 public:
  struct Options {
    std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(10);
    std::chrono::steady_clock::duration request_timeout = std::chrono::seconds(60);
  };

  static Result<HttpClient> create(Options options);
  static Result<HttpClient> create() { return create(Options{}); }

  // Sends `request` and reads the whole answer. The request must outlive the call.
  boost::asio::awaitable<Result<HttpResponse, HttpError>> send(const HttpRequest& request,
                                                               ResponseLimits limits = {}) const;

 private:
  struct Shared;
  explicit HttpClient(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<const Shared> shared_;
};

}  // namespace norvane::desktop
