#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"
#include "search/loopback_http.h"

namespace norvane::search {

// The most message ids one lookup request asks about; the terms aggregation then answers each of
// them exactly.
inline constexpr std::size_t kMaxLookupIds = 64;

// The answer to a message-id lookup: a terms aggregation over `message_id` without hits.
struct IdentityBucket {
  std::string key;
  std::uint64_t doc_count = 0;
  std::optional<std::uint64_t> doc_count_error_upper_bound;
};

struct IdentityTerms {
  std::uint64_t doc_count_error_upper_bound = 0;
  std::uint64_t sum_other_doc_count = 0;
  std::vector<IdentityBucket> buckets;
};

struct IdentityAggregations {
  IdentityTerms ids;
};

struct IdentityResponse {
  std::uint64_t num_hits = 0;
  std::vector<common::json::Value> hits;
  std::vector<common::json::Value> errors;
  IdentityAggregations aggregations;
};

constexpr auto codec_schema(common::codec::Type<IdentityBucket>) {
  namespace codec = common::codec;
  return codec::record<IdentityBucket>("struct IdentityBucket", codec::open,
                                       codec::required("key", &IdentityBucket::key),
                                       codec::required("doc_count", &IdentityBucket::doc_count),
                                       codec::omitted_when_none("doc_count_error_upper_bound",
                                                                &IdentityBucket::doc_count_error_upper_bound));
}

constexpr auto codec_schema(common::codec::Type<IdentityTerms>) {
  namespace codec = common::codec;
  return codec::record<IdentityTerms>(
      "struct IdentityTerms", codec::open,
      codec::required("doc_count_error_upper_bound", &IdentityTerms::doc_count_error_upper_bound),
      codec::required("sum_other_doc_count", &IdentityTerms::sum_other_doc_count),
      codec::required("buckets", &IdentityTerms::buckets));
}

constexpr auto codec_schema(common::codec::Type<IdentityAggregations>) {
  namespace codec = common::codec;
  return codec::record<IdentityAggregations>("struct IdentityAggregations", codec::open,
                                             codec::required("ids", &IdentityAggregations::ids));
}

constexpr auto codec_schema(common::codec::Type<IdentityResponse>) {
  namespace codec = common::codec;
  return codec::record<IdentityResponse>("struct IdentityResponse", codec::open,
                                         codec::required("num_hits", &IdentityResponse::num_hits),
                                         codec::required("hits", &IdentityResponse::hits),
                                         codec::omitted_when_empty("errors", &IdentityResponse::errors),
                                         codec::required("aggregations", &IdentityResponse::aggregations));
}

// The search body that asks which of `ids` are indexed: exact terms joined by OR, a terms
// aggregation sized to the ids, no hits; keys in ascending order at every level.
std::string message_id_lookup_body(std::span<const std::string> ids);

// The ids of `requested` that the lookup answer shows indexed. Refuses any answer that is not
// exact: hits, errors, approximate counts, buckets not asked for, or counts that do not add up.
Result<std::set<std::string>> identity_response(const BufferedResponse& response,
                                                std::span<const std::string> requested);

}  // namespace norvane::search
