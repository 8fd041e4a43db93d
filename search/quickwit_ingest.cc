#include "search/quickwit_ingest.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>

#include "async/time.h"
#include "search/quickwit_client.h"

namespace norvane::search {

namespace asio = boost::asio;
namespace http = boost::beast::http;

std::string_view commit_text(IngestCommit commit) {
  return commit == IngestCommit::wait_for ? "wait_for" : "auto";
}

namespace {

// Cuts `count` documents whose JSON `json_of(i)` gives, without splitting one.
template <typename JsonOf, typename IdOf>
Result<std::vector<IngestRange>> cut_batches(std::size_t count, JsonOf json_of, IdOf message_id_of) {
  std::vector<IngestRange> ranges;
  std::uint64_t total = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t size = json_of(i).size() + 1;
    if (size > kIngestLimitBytes) {
      return fail("Quickwit document " + message_id_of(i) + " needs " + std::to_string(size) +
                  " bytes; the ingest limit is " + std::to_string(kIngestLimitBytes) + " bytes");
    }
    if (total != 0 && total + size > kIngestLimitBytes) {
      ranges.push_back({begin, i});
      begin = i;
      total = 0;
    }
    total += size;
  }
  if (begin < count) ranges.push_back({begin, count});
  return ranges;
}

}  // namespace

Result<std::vector<IngestRange>> ingest_batch_ranges(std::span<const QuickwitDocument> documents) {
  std::string json;
  return cut_batches(
      documents.size(),
      [&](std::size_t i) -> const std::string& {
        json.clear();
        append_quickwit_document_json(json, documents[i]);
        return json;
      },
      [&](std::size_t i) { return documents[i].message_id; });
}

Result<std::vector<IngestRange>> ingest_batch_ranges(std::span<const std::string> documents_json,
                                                     const std::function<std::string(std::size_t)>& message_id_of) {
  return cut_batches(
      documents_json.size(), [&](std::size_t i) -> const std::string& { return documents_json[i]; }, message_id_of);
}

asio::awaitable<Status> QuickwitClient::ingest_body(std::string index_id, std::string_view body,
                                                    IngestCommit commit) const {
  const auto started = std::chrono::steady_clock::now();
  const auto line_feeds = static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n'));
  const std::uint64_t batch_size = line_feeds + (body.empty() || body.back() != '\n' ? 1 : 0);
  const std::uint64_t batch_bytes = body.size();
  const std::string target =
      endpoint_target(index_id + "/ingest") + "?commit=" + std::string(commit_text(commit));
  auto outcome = co_await request(RequestPool::ingest, RetryPolicy::ingest, [&] {
    HttpRequestSpec spec{http::verb::post, target, "application/x-ndjson", {}};
    spec.borrowed_body = body;
    return spec;
  });
  const bool success = outcome.ok() && outcome->status >= 200 && outcome->status < 300;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  spdlog::info(
      "norvane_search::quickwit: index batch finished operation=ingest_request batch_size={} batch_bytes={} "
      "elapsed_ms={} success={}",
      batch_size, batch_bytes, elapsed, success);
  if (!outcome) co_return Unexpected(std::move(outcome).error().error);
  if (!success) co_return Unexpected(response_error("Quickwit ingest", *outcome));
  co_return Status();
}

asio::awaitable<Status> QuickwitClient::ingest_paced(std::string index_id,
                                                     std::vector<std::string> documents_json,
                                                     std::function<std::string(std::size_t)> message_id_of,
                                                     std::chrono::steady_clock::duration pacing,
                                                     std::function<asio::awaitable<void>(std::size_t)> on_committed) const {
  auto ranges = ingest_batch_ranges(documents_json, message_id_of);
  if (!ranges) co_return Unexpected(std::move(ranges).error());
  const std::size_t count = ranges->size();
  // One body buffer for every batch: each is at most the ingest limit.
  std::string body;
  for (std::size_t i = 0; i < count; ++i) {
    const IngestRange range = (*ranges)[i];
    const bool more = i + 1 < count;
    const IngestCommit commit = pacing == pacing.zero() && more ? IngestCommit::auto_commit : IngestCommit::wait_for;
    body.clear();
    for (std::size_t d = range.begin; d < range.end; ++d) {
      body += documents_json[d];
      body.push_back('\n');
    }
    Status sent = co_await ingest_body(index_id, body, commit);
    if (!sent) co_return sent;
    if (commit == IngestCommit::wait_for && on_committed) co_await on_committed(range.end);
    if (more && pacing != pacing.zero()) co_await async::sleep_for(pacing);
  }
  co_return Status();
}

}  // namespace norvane::search
