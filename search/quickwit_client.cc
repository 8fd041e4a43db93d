/*
 * Implements the client of a local Quickwit node: URL validation, per-kind concurrency limits,
 * retries with jittered back-off, searches that tell a missing index from other failures, and
 * exact-match query strings. Every request goes through `request`, which takes a semaphore permit
 * from the shared `RequestController` for one attempt, sends over the shared loopback connections,
 * and asks `should_retry` whether to wait and try again. Copies share the controller, the
 * connections and the search watch through shared pointers; the `with_*` methods return altered
 * copies.
 */
#include "search/quickwit_client.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "common/unicode.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::search {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = common::json;

// The jitter counter starts from the process id mixed with the wall clock in nanoseconds, so
// separate processes draw different delays; a clock before the epoch counts as zero.
RequestController::RequestController(RequestLimits limits)
    : search_(limits.search), lookup_(limits.lookup), ingest_(limits.ingest) {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t nanos = since_epoch.count() < 0
                            ? 0
                            : static_cast<std::uint64_t>(
                                  std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count());
  jitter_.store(static_cast<std::uint64_t>(::getpid()) ^ nanos);
}

// The final return is reached only by a value outside the three named pools, which then uses the
// search pool.
async::Semaphore& RequestController::pool(RequestPool pool) {
  switch (pool) {
    case RequestPool::search: return search_;
    case RequestPool::lookup: return lookup_;
    case RequestPool::ingest: return ingest_;
  }
  return search_;
}

std::chrono::milliseconds RequestController::retry_delay(std::uint32_t attempt) {
  // SplitMix64 over a shared counter: concurrent retries draw different delays.
  std::uint64_t z = jitter_.fetch_add(0x9E3779B97F4A7C15ULL);
  z ^= z >> 30;
  z *= 0xBF58476D1CE4E5B9ULL;
  z ^= z >> 27;
  z *= 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // A percentage from 75 to 125, shifted left by the attempt number capped at 4. For example,
  // attempt 2 with a draw of 100 gives 400 ms, and attempt 7 is shifted by 4 like attempt 4, so at
  // most 2000 ms.
  std::uint64_t percent = 75 + z % 51;
  return std::chrono::milliseconds(percent << std::min<std::uint32_t>(attempt, 4));
}

Result<QuickwitSearchResponse> read_search_response(std::string_view body) {
  // A JSON error returns at once; otherwise the value is decoded into the response record.
  auto value = NORVANE_TRY(json::read(body, json::kOwnRecord));
  return common::codec::read<QuickwitSearchResponse>(value);
}

Result<QuickwitClient> QuickwitClient::new_local(std::string_view url) {
  auto refuse = [] { return fail("local Quickwit requires a loopback HTTP origin"); };
  std::size_t colon = url.find("://");
  if (colon == std::string_view::npos) return refuse();
  std::string scheme(url.substr(0, colon));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme != "http") return refuse();
  std::string_view rest = url.substr(colon + 3);
  // The authority runs to the first '/', '?' or '#'; whatever follows must be empty or exactly
  // "/".
  std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  // An '@' is allowed only as the first character of the authority (empty user information), which
  // is dropped.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    if (at != 0) return refuse();  // a user name or a password
    authority.remove_prefix(1);
  }
  std::string_view host = authority.substr(0, authority.find(':'));
  if (host != "127.0.0.1") return refuse();
  std::uint16_t port = 80;
  // No colon, or a colon with no digits, keeps port 80; digits that overflow, have trailing
  // characters or exceed 65535 are refused.
  if (host.size() < authority.size()) {
    std::string_view digits = authority.substr(host.size() + 1);
    if (!digits.empty()) {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return refuse();
      port = static_cast<std::uint16_t>(value);
    }
  }
  if (!tail.empty() && tail != "/") return refuse();
  return QuickwitClient(port, std::make_shared<RequestController>(RequestLimits{}));
}

// Only the controller is replaced; the connections, coalescer and watch stay shared with the
// original.
Result<QuickwitClient> QuickwitClient::with_local_request_limits(RequestLimits limits) const {
  if (limits.search == 0 || limits.lookup == 0 || limits.ingest == 0) {
    return fail("Quickwit request limits must be positive");
  }
  QuickwitClient client = *this;
  client.controller_ = std::make_shared<RequestController>(limits);
  return client;
}

Result<QuickwitClient> QuickwitClient::with_index_heap_bytes(std::uint64_t bytes) const {
  if (bytes == 0) return fail("Quickwit index heap must be positive");
  QuickwitClient client = *this;
  client.index_heap_bytes_ = bytes;
  return client;
}

// Held behind a shared pointer, so later copies of the returned client tell the same watch.
QuickwitClient QuickwitClient::with_search_watch(SearchWatch watch) const {
  QuickwitClient client = *this;
  client.search_watch_ = std::make_shared<const SearchWatch>(std::move(watch));
  return client;
}

std::string QuickwitClient::endpoint(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + endpoint_target(path);
}

std::string QuickwitClient::endpoint_target(std::string_view path) { return "/api/v1/" + std::string(path); }

asio::awaitable<Result<BufferedResponse, TransportError>> QuickwitClient::send(const HttpRequestSpec& request) const {
  // The local copy keeps the connections alive across the await even if this client is replaced
  // meanwhile.
  std::shared_ptr<LoopbackConnections> connections = connections_;
  co_return co_await send_loopback(*connections, request);
}

namespace {

// Under the standard policy a transport failure is retried only for connect and time-out errors,
// and a response only for the listed statuses.
bool should_retry(RetryPolicy policy, const Result<BufferedResponse, TransportError>& outcome) {
  if (policy == RetryPolicy::standard) {
    if (!outcome.ok()) {
      return outcome.error().kind == TransportError::Kind::connect ||
             outcome.error().kind == TransportError::Kind::timeout;
    }
    switch (outcome->status) {
      case 500: case 502: case 503: case 504: case 408: case 429: return true;
      default: return false;
    }
  }
  // Under the ingest policy a transport failure is never retried, and a response only when its
  // status and body text both match.
  if (!outcome.ok()) return false;
  std::string body = common::lossy_utf8(outcome->body);
  return (outcome->status == 503 && body.find("no shards available") != std::string::npos) ||
         (outcome->status == 429 && body.find("wal full") != std::string::npos);
}

}  // namespace

asio::awaitable<Result<BufferedResponse, TransportError>> QuickwitClient::request(
    RequestPool pool, RetryPolicy policy, std::function<HttpRequestSpec()> build) const {
  // `attempt` counts from zero, so standard allows up to 3 sends and ingest up to 6.
  const std::uint32_t limit = policy == RetryPolicy::ingest ? 5 : 2;
  // Keep the controller and connections alive across the waits even if this client is replaced
  // meanwhile.
  std::shared_ptr<RequestController> controller = controller_;
  std::shared_ptr<LoopbackConnections> connections = connections_;
  async::Semaphore& semaphore = controller->pool(pool);
  for (std::uint32_t attempt = 0;; ++attempt) {
    async::Semaphore::Permit permit = co_await semaphore.acquire();
    // `build` runs again for each attempt, so each send gets a fresh request.
    const HttpRequestSpec spec = build();
    auto outcome = co_await send_loopback(*connections, spec);
    // The permit covers the attempt only, never the back-off.
    permit.release();
    // The last allowed attempt returns its outcome whether or not it would be retried.
    if (attempt == limit || !should_retry(policy, outcome)) co_return outcome;
    auto delay = controller->retry_delay(attempt);
    spdlog::warn("norvane_search::quickwit: retrying Quickwit request attempt={} delay={}ms", attempt + 1,
                 delay.count());
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

Error response_error(std::string_view operation, const BufferedResponse& response) {
  return Error(std::string(operation) + " failed with " + status_text(response.status) + ": " +
               common::lossy_utf8(response.body));
}

asio::awaitable<Result<std::optional<QuickwitSearchResponse>>> QuickwitClient::search_if_index_exists(
    std::string index_id, std::string query, std::uint64_t max_hits, std::uint64_t start_offset) const {
  // Only the query is form-encoded; `index_id` goes into the path as given.
  std::string target = endpoint_target(index_id + "/search") + "?query=" + form_encode(query) +
                       "&max_hits=" + std::to_string(max_hits) + "&start_offset=" + std::to_string(start_offset);
  std::shared_ptr<const SearchWatch> watch = search_watch_;
  // The watch is told only of transport failures, 5xx statuses and a confirmed missing index;
  // decoding failures and partial results are not reported.
  auto tell = [&](SearchTrouble trouble) {
    if (watch) (*watch)(index_id, trouble);
  };
  auto outcome = co_await request(RequestPool::search, RetryPolicy::standard,
                                  [&] { return HttpRequestSpec{http::verb::get, target, {}, {}}; });
  if (!outcome) {
    tell(SearchTrouble::failed);
    co_return Unexpected(std::move(outcome).error().error);
  }
  const BufferedResponse& response = *outcome;
  if (response.status >= 200 && response.status < 300) {
    auto read = read_search_response(response.body);
    if (!read) co_return Unexpected(std::move(read).error());
    if (!read->errors.empty()) {
      std::string listing = json::to_string(json::Value(json::Array(read->errors)));
      co_return fail("Quickwit search returned partial results: " + listing);
    }
    // More hits than were asked for, or than the engine says match, is treated as a broken answer.
    if (read->hits.size() > max_hits || read->hits.size() > read->num_hits) {
      co_return fail("Quickwit search returned inconsistent hit counts");
    }
    co_return std::optional<QuickwitSearchResponse>(std::move(read).value());
  }
  // A 404 on search is ambiguous, so the index itself is looked up, once, without permit or retry,
  // through `send`.
  if (response.status == 404) {
    const HttpRequestSpec lookup_request{http::verb::get, endpoint_target("indexes/" + index_id), {}, {}};
    auto lookup = co_await send(lookup_request);
    if (!lookup) {
      tell(SearchTrouble::failed);
      co_return Unexpected(std::move(lookup).error().error);
    }
    // Only a 404 on the lookup too means the index is missing; this is the one case that returns
    // an empty optional.
    if (lookup->status == 404) {
      tell(SearchTrouble::index_missing);
      co_return std::optional<QuickwitSearchResponse>();
    }
    // The index exists, so the search's own 404 is reported as the error.
    if (lookup->status >= 200 && lookup->status < 300) co_return Unexpected(response_error("Quickwit search", response));
    if (lookup->status >= 500) tell(SearchTrouble::failed);
    co_return Unexpected(response_error("Quickwit index lookup", *lookup));
  }
  // Other 4xx statuses fail without telling the watch.
  if (response.status >= 500) tell(SearchTrouble::failed);
  co_return Unexpected(response_error("Quickwit search", response));
}

std::string user_index_id(const boost::uuids::uuid& user) { return "user-" + boost::uuids::to_string(user); }

// Backslashes are doubled first, then quotes are escaped, so a quote's new backslash is not
// doubled. For example, a"b\c becomes a"b\\c, then a\"b\\c, giving field:"a\"b\\c".
std::string exact_text_query(std::string_view field, std::string_view value) {
  std::string escaped;
  for (char c : value) {
    if (c == '\\') escaped += "\\\\";
    else escaped.push_back(c);
  }
  std::string term = std::string(field) + ":\"";
  for (char c : escaped) {
    if (c == '"') term += "\\\"";
    else term.push_back(c);
  }
  term += '"';
  return term;
}

std::string message_id_query(std::string_view message_id) { return exact_text_query("message_id", message_id); }

std::string project_id_query(std::string_view project_id) { return exact_text_query("project_id", project_id); }

}  // namespace norvane::search
