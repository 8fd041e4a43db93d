/*
 * Turns one parsed HTTP request into one JSON response. route splits the target into a path and
 * decoded query parameters, matches the path segments against a fixed set of routes and passes the
 * work to the Node or to the search and ingest helpers. Every helper returns an Outcome, and
 * NORVANE_TRY passes its first error straight up, so handle_request only has to choose between a
 * 200 from respond and respond_error with the error's own status. A GET search takes its
 * parameters from the query string, a POST search from its JSON body, never both.
 */
#include "search-engine/rest_api.h"

#include <charconv>
#include <chrono>
#include <map>

namespace norvane::search_engine {

namespace json = boost::json;
namespace http = boost::beast::http;

namespace {

// Every answer, error or not, is labelled JSON and keeps the connection open only if the request
// asked for it; prepare_payload sets Content-Length from the body.
HttpResponse respond(const HttpRequest& request, http::status status, std::string body) {
  HttpResponse response(status, request.version());
  response.set(http::field::server, "norvane-search-engine");
  response.set(http::field::content_type, "application/json");
  response.keep_alive(request.keep_alive());
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

// The error status is cast straight to a Beast status, and the message goes out as {"message":
// ...}.
HttpResponse respond_error(const HttpRequest& request, const HttpError& error) {
  return respond(request, static_cast<http::status>(error.status),
                 json::serialize(json::object{{"message", error.message}}));
}

// -1 marks a character that is not a hexadecimal digit, which form_decode treats as bad encoding.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a form-encoded component: "+" is a space, "%XX" a byte.
Outcome<std::string> form_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // Both digits must lie inside the text, so a trailing "%" or "%4" fails; lo is only read
      // when hi is valid, so one test on lo covers both cases.
      int hi = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
      int lo = hi >= 0 ? hex_value(text[i + 2]) : -1;
      if (lo < 0) return bad_request("invalid percent-encoding in the query string");
      // "%2F" becomes '/', and "%00" puts a NUL byte into the string; the i += 2 and the loop's
      // ++i step past all three characters.
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Outcome<std::map<std::string, std::string>> query_parameters(std::string_view query) {
  std::map<std::string, std::string> out;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Empty pairs, as in "a=1&&b=2" or a trailing '&', are skipped.
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string key = NORVANE_TRY(form_decode(pair.substr(0, eq)));
    // A key without '=' gets an empty value.
    std::string value = eq == std::string_view::npos ? std::string() : NORVANE_TRY(form_decode(pair.substr(eq + 1)));
    // A repeated key keeps its last value.
    out[key] = value;
  }
  return out;
}

Outcome<std::uint64_t> parse_count(const std::string& name, const std::string& text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars into an unsigned type refuses a leading '-' or '+', reports overflow past 2^64-1 as
  // an error, and stops at the first non-digit, so "12abc" fails the end test.
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return bad_request("`" + name + "` must be a non-negative integer");
  }
  return value;
}

Outcome<std::uint64_t> json_count(const json::object& object, const char* key, std::uint64_t fallback) {
  const json::value* v = object.if_contains(key);
  // An explicit null counts as absent and takes the fallback.
  if (v == nullptr || v->is_null()) return fallback;
  if (v->is_uint64()) return v->get_uint64();
  // A non-negative number parsed as signed is accepted; a negative one, a fraction such as 5.0, or
  // a string is refused.
  if (v->is_int64() && v->get_int64() >= 0) return static_cast<std::uint64_t>(v->get_int64());
  return bad_request(std::string("`") + key + "` must be a non-negative integer");
}

// The body of a POST search: query, paging and at most one terms aggregation.
Outcome<SearchRequest> search_body(const std::string& body) {
  boost::system::error_code ec;
  json::value root = json::parse(body, ec);
  if (ec || !root.is_object()) return bad_request("the search request must be a JSON object");
  const json::object& object = root.get_object();
  SearchRequest request;
  for (const auto& [key, value] : object) {
    // Unknown keys are refused before anything else is read, so a misspelt key fails even when the
    // rest is valid.
    if (key != "query" && key != "max_hits" && key != "start_offset" && key != "aggs") {
      return bad_request("unknown search request key `" + std::string(key) + "`");
    }
  }
  const json::value* query = object.if_contains("query");
  if (query == nullptr || !query->is_string()) return bad_request("the search request needs a `query` string");
  request.query = std::string(query->get_string());
  // The fallbacks 20 and 0 are the same as the defaults of SearchRequest, so GET and POST searches
  // page alike.
  request.max_hits = NORVANE_TRY(json_count(object, "max_hits", 20));
  request.start_offset = NORVANE_TRY(json_count(object, "start_offset", 0));
  if (const json::value* aggs = object.if_contains("aggs")) {
    // The aggregation object must hold exactly one named entry, and that entry must hold only
    // "terms".
    if (!aggs->is_object() || aggs->get_object().size() != 1) {
      return bad_request("this engine supports exactly one aggregation per request");
    }
    const auto& [name, spec] = *aggs->get_object().begin();
    const json::value* terms = spec.is_object() ? spec.get_object().if_contains("terms") : nullptr;
    if (terms == nullptr || !terms->is_object() || spec.get_object().size() != 1) {
      return bad_request("this engine supports only the terms aggregation");
    }
    const json::object& t = terms->get_object();
    TermsAggregation aggregation;
    aggregation.name = std::string(name);
    for (const auto& [key, value] : t) {
      if (key != "field" && key != "size" && key != "shard_size" && key != "show_term_doc_count_error") {
        return bad_request("unsupported terms aggregation key `" + std::string(key) + "`");
      }
    }
    const json::value* field = t.if_contains("field");
    if (field == nullptr || !field->is_string()) return bad_request("the terms aggregation needs a `field`");
    aggregation.field = std::string(field->get_string());
    // A size of 0 is refused, while a missing size takes 10.
    aggregation.size = NORVANE_TRY(json_count(t, "size", 10));
    if (aggregation.size == 0) return bad_request("the terms aggregation `size` must be positive");
    if (const json::value* show = t.if_contains("show_term_doc_count_error")) {
      if (!show->is_bool()) return bad_request("`show_term_doc_count_error` must be a boolean");
      aggregation.show_term_doc_count_error = show->get_bool();
    }
    request.aggregation = std::move(aggregation);
  }
  return request;
}

std::string search_answer(const SearchRequest& request, const SearchResult& result,
                          std::chrono::steady_clock::time_point started) {
  // Hits are stored documents that are already compact JSON, so they are pasted in as they are
  // rather than parsed and serialized again.
  std::string out = "{\"num_hits\":" + std::to_string(result.num_hits) + ",\"hits\":[";
  for (std::size_t i = 0; i < result.hits.size(); ++i) {
    if (i > 0) out += ',';
    out += result.hits[i];
  }
  // The elapsed time counts from the moment search began, so it covers parsing the request and
  // running the search as well.
  auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  out += "],\"elapsed_time_micros\":" + std::to_string(elapsed.count()) + ",\"errors\":[]";
  if (request.aggregation) {
    json::array buckets;
    for (const auto& bucket : result.buckets) {
      json::object b{{"key", bucket.key}, {"doc_count", bucket.doc_count}};
      // Buckets report an error bound only when asked for, and the value is always 0, the same as
      // the aggregation's own bound.
      if (request.aggregation->show_term_doc_count_error) b["doc_count_error_upper_bound"] = 0;
      buckets.push_back(std::move(b));
    }
    json::object aggregations{{request.aggregation->name,
                               json::object{{"doc_count_error_upper_bound", 0},
                                            {"sum_other_doc_count", result.sum_other_doc_count},
                                            {"buckets", std::move(buckets)}}}};
    out += ",\"aggregations\":" + json::serialize(aggregations);
  }
  out += '}';
  return out;
}

Outcome<std::string> search(Node& node, const std::string& index_id, const HttpRequest& request,
                            const std::map<std::string, std::string>& parameters) {
  auto started = std::chrono::steady_clock::now();
  SearchRequest search;
  if (request.method() == http::verb::post) {
    // A POST with any query-string parameter is refused, even one that the body would also accept.
    if (!parameters.empty()) return bad_request("a POST search takes its parameters in the body");
    search = NORVANE_TRY(search_body(request.body()));
  } else {
    for (const auto& [key, value] : parameters) {
      if (key == "query") search.query = value;
      else if (key == "max_hits") search.max_hits = NORVANE_TRY(parse_count(key, value));
      else if (key == "start_offset") search.start_offset = NORVANE_TRY(parse_count(key, value));
      else return bad_request("unknown search parameter `" + key + "`");
    }
    // The query must be present, but an empty value such as "query=" passes this test.
    if (parameters.count("query") == 0) return bad_request("the search needs a `query` parameter");
  }
  auto store = NORVANE_TRY(node.store(index_id));
  auto result = store->search(search);
  // Short of descriptors for its readers, it is searched again once the idle indexes are closed.
  if (!result && result.error().passing == Passing::shortage && node.make_room_for(index_id, store)) {
    result = store->search(search);
  }
  // The error passes through node.failed_use with the index and its store before it is returned.
  if (!result) return Unexpected(node.failed_use(index_id, store, std::move(result).error()));
  return search_answer(search, *result, started);
}

Outcome<std::string> ingest(Node& node, const std::string& index_id, const HttpRequest& request,
                            const std::map<std::string, std::string>& parameters) {
  Commit commit = Commit::auto_commit;
  for (const auto& [key, value] : parameters) {
    if (key != "commit") return bad_request("unknown ingest parameter `" + key + "`");
    // "force" is treated as "wait_for"; a missing commit parameter leaves auto_commit.
    if (value == "wait_for" || value == "force") commit = Commit::wait_for;
    else if (value != "auto") return bad_request("`commit` must be auto, wait_for or force");
  }
  auto store = NORVANE_TRY(node.store(index_id));
  auto ingested = store->ingest(request.body(), commit);
  if (!ingested) return Unexpected(node.failed_use(index_id, store, std::move(ingested).error()));
  const std::uint64_t count = *ingested;
  // All three counts come from the single count that ingest returns, and num_rejected_docs is
  // always 0.
  return json::serialize(json::object{{"num_docs_for_processing", count},
                                      {"num_ingested_docs", count},
                                      {"num_rejected_docs", 0}});
}

Outcome<json::value> json_body(const HttpRequest& request) {
  boost::system::error_code ec;
  json::value value = json::parse(request.body(), ec);
  // Any JSON value is accepted here; checking its shape is left to the Node method that receives
  // it.
  if (ec) return bad_request("the body is not JSON: " + ec.message());
  return value;
}

// The segments of a path after its leading slash: "/api/v1/x" is {"api", "v1", "x"}.
std::vector<std::string_view> path_segments(std::string_view path) {
  std::vector<std::string_view> segments;
  // Starting at 1 skips the leading slash: "/" gives one empty segment, and an empty path gives
  // none.
  for (std::size_t start = 1; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    segments.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return segments;
}

// Whether `segments` are `expected`, where an empty expected segment stands for any one.
bool segments_are(const std::vector<std::string_view>& segments, std::initializer_list<std::string_view> expected) {
  // The sizes are compared first, so the three-iterator std::equal never reads past the end of
  // segments.
  return segments.size() == expected.size() && std::equal(expected.begin(), expected.end(), segments.begin(),
                                                          [](auto e, auto s) { return e.empty() || e == s; });
}

Outcome<std::string> route(Node& node, const HttpRequest& request) {
  std::string_view target = request.target();
  std::size_t question = target.find('?');
  std::string_view path = target.substr(0, question);
  // Parameters are decoded before any route is matched, so bad percent-encoding gives 400 on every
  // route, the health check included.
  auto parameters = NORVANE_TRY(query_parameters(question == std::string_view::npos ? std::string_view() : target.substr(question + 1)));
  const std::vector<std::string_view> segments = path_segments(path);
  auto method = request.method();
  auto is = [&](std::initializer_list<std::string_view> expected) { return segments_are(segments, expected); };
  auto wrong_method = Unexpected(HttpError{405, "method not allowed"});
  const NodeConfig& config = node.config();

  // Both health routes answer GET with the bare JSON literal true.
  if (is({"health", "readyz"}) || is({"health", "livez"})) {
    if (method != http::verb::get) return wrong_method;
    return std::string("true");
  }
  if (is({"api", "v1", "cluster"})) {
    if (method != http::verb::get) return wrong_method;
    json::object self{{"node_id", config.node_id}};
    // The cluster view is always this node alone: it is the one ready node, and the live and dead
    // lists are empty.
    return json::serialize(json::object{{"cluster_id", config.cluster_id},
                                        {"self_node_id", config.node_id},
                                        {"ready_nodes", json::array{self}},
                                        {"live_nodes", json::array()},
                                        {"dead_nodes", json::array()}});
  }
  if (is({"api", "v1", "indexes"})) {
    if (method == http::verb::get) return json::serialize(node.list_indexes());
    if (method == http::verb::post) return json::serialize(NORVANE_TRY(node.create_index(NORVANE_TRY(json_body(request)))));
    return wrong_method;
  }
  // This four-segment route is tested before the search and ingest routes, so
  // /api/v1/indexes/search is the metadata of an index named "search".
  if (is({"api", "v1", "indexes", ""})) {
    std::string index_id(segments[3]);
    if (method == http::verb::get) {
      auto metadata = node.index_metadata(index_id);
      if (!metadata) return not_found("index `" + index_id + "` not found");
      return json::serialize(*metadata);
    }
    if (method == http::verb::put) {
      return json::serialize(NORVANE_TRY(node.update_index(index_id, NORVANE_TRY(json_body(request)))));
    }
    return wrong_method;
  }
  if (is({"api", "v1", "", "search"})) {
    if (method != http::verb::get && method != http::verb::post) return wrong_method;
    return search(node, std::string(segments[2]), request, parameters);
  }
  if (is({"api", "v1", "", "ingest"})) {
    if (method != http::verb::post) return wrong_method;
    return ingest(node, std::string(segments[2]), request, parameters);
  }
  return not_found("route not found");
}

}  // namespace

// Whatever route returns is sent as the body of a 200; every failure becomes respond_error with
// its own status.
HttpResponse handle_request(Node& node, const HttpRequest& request) {
  auto answer = route(node, request);
  if (!answer) return respond_error(request, answer.error());
  return respond(request, http::status::ok, std::move(answer).value());
}

}  // namespace norvane::search_engine
