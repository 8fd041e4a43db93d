#pragma once

#include <boost/beast/http.hpp>

#include "search-engine/node.h"
#include "search-engine/stored_document.h"

namespace norvane::search_engine {

using HttpRequest = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// Answers one REST request: the health check, the cluster, index management, search (with the
// terms aggregation) and ingest.
HttpResponse handle_request(Node& node, const HttpRequest& request);

// The largest request body the engine reads (Quickwit's default content length limit).
constexpr std::uint64_t kMaxRequestBody = 10 * 1024 * 1024;
static_assert(kMaxRequestBody <= kLongestDocument, "a stored document may be as long as a request");

// The largest request line and headers: a search over many chats is a GET whose query string
// names each of them, far past Beast's 8 KiB default.
constexpr std::uint32_t kMaxRequestHead = 1024 * 1024;

}  // namespace norvane::search_engine
