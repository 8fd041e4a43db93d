#include "search/quickwit_ingest.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstring>

#include "async/time.h"
#include "search/ingest_coalescer.h"
#include "search/quickwit_client.h"

namespace norvane::search {

namespace asio = boost::asio;
namespace http = boost::beast::http;

std::string_view commit_text(IngestCommit commit) {
  return commit == IngestCommit::wait_for ? "wait_for" : "auto";
}

namespace {

// Cuts `count` documents whose lines (JSON and line feed) are `line_size(i)` bytes long, without
// splitting one.
template <typename LineSize, typename IdOf>
Result<std::vector<IngestRange>> cut_batches(std::size_t count, LineSize line_size, IdOf message_id_of) {
  std::vector<IngestRange> ranges;
  std::uint64_t total = 0;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t size = line_size(i);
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

// The body of `lines[range]`: where the lines lie back to back, a view of them; otherwise
// copied into `buffer`.
std::string_view batch_body(std::span<const std::string_view> lines, IngestRange range, std::string& buffer) {
  const char* const first = lines[range.begin].data();
  std::size_t bytes = 0;
  bool adjacent = true;
  for (std::size_t d = range.begin; d < range.end; ++d) {
    adjacent = adjacent && lines[d].data() == first + bytes;
    bytes += lines[d].size();
  }
  if (adjacent) return std::string_view(first, bytes);
  buffer.clear();
  buffer.reserve(bytes);
  for (std::size_t d = range.begin; d < range.end; ++d) buffer += lines[d];
  return buffer;
}

// memchr skips a line's bytes many at a time; a body is megabytes of long lines.
std::uint64_t count_line_feeds(std::string_view body) {
  std::uint64_t count = 0;
  const char* at = body.data();
  const char* const end = at + body.size();
  while (at < end) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (found == nullptr) break;
    ++count;
    at = static_cast<const char*>(found) + 1;
  }
  return count;
}

}  // namespace

Result<std::vector<IngestRange>> ingest_batch_ranges(std::span<const QuickwitDocument> documents) {
  std::string json;
  return cut_batches(
      documents.size(),
      [&](std::size_t i) {
        json.clear();
        append_quickwit_document_json(json, documents[i]);
        return json.size() + 1;
      },
      [&](std::size_t i) { return documents[i].message_id; });
}

Result<std::vector<IngestRange>> ingest_batch_ranges(std::span<const std::string_view> document_lines,
                                                     const std::function<std::string(std::size_t)>& message_id_of) {
  return cut_batches(
      document_lines.size(), [&](std::size_t i) { return document_lines[i].size(); }, message_id_of);
}

QuickwitClient QuickwitClient::with_shared_ingests() const {
  QuickwitClient copy = *this;
  QuickwitClient direct = *this;
  direct.coalescer_.reset();
  copy.coalescer_ = IngestCoalescer::create(
      [direct = std::move(direct)](std::string index_id, std::string_view body, IngestCommit commit) {
        return direct.send_ingest(std::move(index_id), body, commit);
      });
  return copy;
}

asio::awaitable<Status> QuickwitClient::ingest_body(std::string index_id, std::string_view body,
                                                    IngestCommit commit) const {
  if (coalescer_) co_return co_await coalescer_->ingest(std::move(index_id), body, commit);
  IngestAnswer answer = co_await send_ingest(std::move(index_id), body, commit);
  co_return std::move(answer.outcome);
}

asio::awaitable<IngestAnswer> QuickwitClient::send_ingest(std::string index_id, std::string_view body,
                                                          IngestCommit commit) const {
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t line_feeds = count_line_feeds(body);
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
  if (!outcome) co_return IngestAnswer{Unexpected(std::move(outcome).error().error)};
  if (!success) co_return IngestAnswer{Unexpected(response_error("Quickwit ingest", *outcome)), outcome->status == 400};
  co_return IngestAnswer{Status()};
}

asio::awaitable<Status> QuickwitClient::ingest_paced(std::string index_id,
                                                     std::vector<std::string_view> document_lines,
                                                     std::function<std::string(std::size_t)> message_id_of,
                                                     std::chrono::steady_clock::duration pacing,
                                                     std::function<asio::awaitable<void>(std::size_t)> on_committed) const {
  auto ranges = ingest_batch_ranges(document_lines, message_id_of);
  if (!ranges) co_return Unexpected(std::move(ranges).error());
  const std::size_t count = ranges->size();
  // One buffer for every batch that must be gathered: each is at most the ingest limit.
  std::string buffer;
  for (std::size_t i = 0; i < count; ++i) {
    const IngestRange range = (*ranges)[i];
    const bool more = i + 1 < count;
    const IngestCommit commit = pacing == pacing.zero() && more ? IngestCommit::auto_commit : IngestCommit::wait_for;
    Status sent = co_await ingest_body(index_id, batch_body(document_lines, range, buffer), commit);
    if (!sent) co_return sent;
    if (commit == IngestCommit::wait_for && on_committed) co_await on_committed(range.end);
    if (more && pacing != pacing.zero()) co_await async::sleep_for(pacing);
  }
  co_return Status();
}

}  // namespace norvane::search
