#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "async/semaphore.h"
#include "common/error.h"
#include "common/json/value.h"
#include "common/result.h"
#include "search/loopback_connections.h"
#include "search/loopback_http.h"
#include "search/quickwit_document.h"
#include "search/quickwit_ingest.h"

namespace norvane::search {

// How many requests of each kind may be in flight at once; all positive.
struct RequestLimits {
  std::uint32_t search = 2;
  std::uint32_t lookup = 1;
  std::uint32_t ingest = 1;
};

enum class RequestPool { search, lookup, ingest };

// Standard: transport failures to connect and time-outs, and the statuses 500, 502, 503, 504,
// 408 and 429, are retried twice. Ingest: only "no shards available" (503) and "wal full" (429)
// are retried, five times, since other failures of an ingest may have been partly applied.
enum class RetryPolicy { standard, ingest };

// Bounds the requests in flight per kind and draws jittered back-off delays.
class RequestController {
 public:
  explicit RequestController(RequestLimits limits);

  async::Semaphore& pool(RequestPool pool);
  // The delay after failed attempt `attempt` (zero-based): 100 ms × 2^min(attempt, 4), scaled by
  // a jitter of 75 % to 125 %.
  std::chrono::milliseconds retry_delay(std::uint32_t attempt);

 private:
  async::Semaphore search_;
  async::Semaphore lookup_;
  async::Semaphore ingest_;
  std::atomic<std::uint64_t> jitter_;
};

// A search answer; keys that are not fields are ignored.
struct QuickwitSearchResponse {
  std::uint64_t num_hits = 0;
  std::vector<QuickwitDocument> hits;
  std::vector<common::json::Value> errors;
};
constexpr auto codec_schema(common::codec::Type<QuickwitSearchResponse>) {
  namespace c = common::codec;
  using R = QuickwitSearchResponse;
  return c::record<R>("struct QuickwitSearchResponse", c::open, c::required("num_hits", &R::num_hits),
                      c::required("hits", &R::hits), c::omitted_when_empty("errors", &R::errors))
      .objects_only();
}

Result<QuickwitSearchResponse> read_search_response(std::string_view body);

class IngestCoalescer;

// The REST client of the local Quickwit node. Cheap to copy; copies share the request
// controller and the idle keep-alive connections.
class QuickwitClient {
 public:
  static constexpr std::uint64_t kDefaultIndexHeapBytes = 128'000'000;

  // Accepts only "http://127.0.0.1[:port]/" (no user, password, query or fragment).
  static Result<QuickwitClient> new_local(std::string_view url);

  // A client with a new controller for `limits`; copies made earlier keep the old one.
  Result<QuickwitClient> with_local_request_limits(RequestLimits limits) const;
  Result<QuickwitClient> with_index_heap_bytes(std::uint64_t bytes) const;
  // A copy whose ingest requests, and those of its copies, are sent together when they are made
  // while one of them is on its way (see IngestCoalescer): for chats indexed side by side.
  QuickwitClient with_shared_ingests() const;
  // The coalescer of a client with shared ingests, else null.
  const std::shared_ptr<IngestCoalescer>& shared_ingests() const { return coalescer_; }

  // What a search tells the watch of its client: the index it asked for is not there (the engine
  // answered 404 and does not know the index), or the engine could not answer (no answer, or a
  // 5xx status).
  enum class SearchTrouble { index_missing, failed };
  using SearchWatch = std::function<void(const std::string& index_id, SearchTrouble trouble)>;
  // A copy whose searches (`search_if_index_exists`), and those of its copies, tell `watch` (on the
  // searching thread) of such trouble, whichever caller searched: the engine sets aside an index
  // it finds damaged and then answers as if it never existed, and the index's owner makes it again.
  QuickwitClient with_search_watch(SearchWatch watch) const;

  std::uint64_t index_heap_bytes() const { return index_heap_bytes_; }
  std::uint16_t port() const { return port_; }
  RequestController& controller() const { return *controller_; }
  LoopbackConnections& connections() const { return *connections_; }

  // The URL of an API path: the origin, "/api/v1/", then the path unchanged.
  std::string endpoint(std::string_view path) const;
  // The request target of an API path ("/api/v1/" + path).
  static std::string endpoint_target(std::string_view path);

  // Sends a request built afresh for each attempt, under a permit of `pool`, retrying as
  // `policy` says. Returns the last response, whatever its status, or the transport error.
  boost::asio::awaitable<Result<BufferedResponse, TransportError>> request(
      RequestPool pool, RetryPolicy policy, std::function<HttpRequestSpec()> build) const;

  // One request without permit or retry; `request` must outlive the operation.
  boost::asio::awaitable<Result<BufferedResponse, TransportError>> send(const HttpRequestSpec& request) const;

  // One page of hits, or nothing when the index does not exist.
  boost::asio::awaitable<Result<std::optional<QuickwitSearchResponse>>> search_if_index_exists(
      std::string index_id, std::string query, std::uint64_t max_hits, std::uint64_t start_offset) const;

  // Makes the node's index match `config` (see index_config.h). True when the index was created
  // now or its schema was replaced, so everything must be indexed again.
  boost::asio::awaitable<Result<bool>> ensure_index(common::json::Value config) const;

  // Which of 1 to 64 message ids the index holds, from one exact terms aggregation.
  boost::asio::awaitable<Result<std::set<std::string>>> existing_message_ids(std::string index_id,
                                                                             std::vector<std::string> ids) const;

  // Sends the documents, each already written as JSON with its line feed, in batches of at most
  // the ingest limit, strictly in order. Without pacing only the last batch waits for Quickwit's
  // commit; with pacing every batch does, and the delay separates consecutive requests. After each
  // waited-for batch, `on_committed` gets the index of the first document after it. The first
  // failure ends the ingest; `message_id_of` names a document too large to send. A batch whose
  // lines lie back to back in memory is sent from there; the lines must outlive the call.
  boost::asio::awaitable<Status> ingest_paced(
      std::string index_id, std::vector<std::string_view> document_lines,
      std::function<std::string(std::size_t)> message_id_of, std::chrono::steady_clock::duration pacing,
      std::function<boost::asio::awaitable<void>(std::size_t)> on_committed) const;

  // One NDJSON ingest request (or a part of one, for a client with shared ingests). The body is
  // sent from where it is: await the call at once.
  boost::asio::awaitable<Status> ingest_body(std::string index_id, std::string_view body, IngestCommit commit) const;

 private:
  boost::asio::awaitable<IngestAnswer> send_ingest(std::string index_id, std::string_view body,
                                                   IngestCommit commit) const;

  QuickwitClient(std::uint16_t port, std::shared_ptr<RequestController> controller)
      : port_(port), controller_(std::move(controller)), connections_(std::make_shared<LoopbackConnections>(port)) {}

  std::uint16_t port_;
  std::uint64_t index_heap_bytes_ = kDefaultIndexHeapBytes;
  std::shared_ptr<RequestController> controller_;
  std::shared_ptr<LoopbackConnections> connections_;
  std::shared_ptr<IngestCoalescer> coalescer_;
  std::shared_ptr<const SearchWatch> search_watch_;
};

// "{operation} failed with {status}: {body}".
Error response_error(std::string_view operation, const BufferedResponse& response);

// "user-" and the UUID in lowercase hyphenated form.
std::string user_index_id(const boost::uuids::uuid& user);

// `field:"value"` with backslashes, then double quotes, escaped by a backslash.
std::string exact_text_query(std::string_view field, std::string_view value);
std::string message_id_query(std::string_view message_id);
std::string project_id_query(std::string_view project_id);

}  // namespace norvane::search
