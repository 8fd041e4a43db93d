#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message.hpp>

#include <cstdint>
#include <optional>

#include "search-engine/http_error.h"

namespace norvane::search_engine {

// What decides, from a request's head alone and before any of its body is read, that the engine
// does no work for it. Every program of the machine, and every web page the user opens, can reach
// the loopback port; only the worker has a reason to:
// - its Host must be 127.0.0.1, localhost or [::1] with the engine's own port (400 when missing or
//   repeated, 403 otherwise): a page on a name that resolves to 127.0.0.1 sends that name;
// - it carries no Origin (403): browsers add one to the requests of pages, the worker never does;
// - it carries no Sec-Fetch-Site but "none" (403): browsers mark every request of a page with one,
//   also those without an Origin (an image, a script), which could make the engine search and
//   time its answers;
// - a request that is not a GET or HEAD carries the JSON or NDJSON the worker sends (415): a page's
//   form can post text/plain, urlencoded or multipart data without asking first, never JSON.
std::optional<HttpError> guard_request(const boost::beast::http::request_header<>& head, std::uint16_t port);

}  // namespace norvane::search_engine
