#include "search/message_id_lookup.h"

#include <boost/asio/use_awaitable.hpp>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "search/quickwit_client.h"

namespace norvane::search {

namespace asio = boost::asio;
namespace http = boost::beast::http;
namespace json = common::json;

namespace {

constexpr std::string_view kLookupOperation = "Quickwit message-ID aggregation";

}  // namespace

std::string message_id_lookup_body(std::span<const std::string> ids) {
  std::string query;
  for (const std::string& id : ids) {
    if (!query.empty()) query += " OR ";
    query += message_id_query(id);
  }
  const auto count = static_cast<std::uint64_t>(ids.size());
  json::Object terms;
  terms.push_back("field", json::Value("message_id"));
  terms.push_back("shard_size", json::Value(count));
  terms.push_back("show_term_doc_count_error", json::Value(true));
  terms.push_back("size", json::Value(count));
  json::Object aggregation;
  aggregation.push_back("terms", json::Value(std::move(terms)));
  json::Object aggs;
  aggs.push_back("ids", json::Value(std::move(aggregation)));
  json::Object body;
  body.push_back("aggs", json::Value(std::move(aggs)));
  body.push_back("max_hits", json::Value(std::uint64_t{0}));
  body.push_back("query", json::Value(std::move(query)));
  return json::to_string(json::Value(std::move(body)), {.sort_keys = true});
}

Result<std::set<std::string>> identity_response(const BufferedResponse& response,
                                                std::span<const std::string> requested) {
  if (response.status < 200 || response.status >= 300) return Unexpected(response_error(kLookupOperation, response));
  auto value = NORVANE_TRY(json::read(response.body, json::kOwnRecord));
  auto answer = NORVANE_TRY(common::codec::read<IdentityResponse>(value));
  const IdentityTerms& terms = answer.aggregations.ids;
  if (!answer.hits.empty() || !answer.errors.empty() || terms.doc_count_error_upper_bound != 0 ||
      terms.sum_other_doc_count != 0) {
    return fail("Quickwit message-ID aggregation returned partial or invalid results");
  }
  const std::set<std::string_view> asked(requested.begin(), requested.end());
  std::set<std::string> found;
  std::uint64_t total = 0;
  for (IdentityBucket& bucket : answer.aggregations.ids.buckets) {
    const bool exact = bucket.doc_count != 0 && bucket.doc_count_error_upper_bound.value_or(0) == 0;
    if (!exact || !asked.contains(bucket.key) || found.contains(bucket.key)) {
      return fail("Quickwit message-ID aggregation returned an invalid bucket");
    }
    if (__builtin_add_overflow(total, bucket.doc_count, &total)) return fail("Quickwit aggregation count overflow");
    found.insert(std::move(bucket.key));
  }
  if (total != answer.num_hits) return fail("Quickwit message-ID aggregation returned inconsistent counts");
  return found;
}

asio::awaitable<Result<std::set<std::string>>> QuickwitClient::existing_message_ids(
    std::string index_id, std::vector<std::string> ids) const {
  if (ids.empty() || ids.size() > kMaxLookupIds) co_return fail("message-ID lookup requires 1..=64 IDs");
  const std::string target = endpoint_target(index_id + "/search");
  const std::string body = message_id_lookup_body(ids);
  auto outcome = co_await request(RequestPool::lookup, RetryPolicy::standard, [&] {
    return HttpRequestSpec{http::verb::post, target, "application/json", body};
  });
  if (!outcome) co_return Unexpected(std::move(outcome).error().error);
  co_return identity_response(*outcome, ids);
}

}  // namespace norvane::search
