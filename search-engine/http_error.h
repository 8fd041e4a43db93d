#pragma once

#include <string>
#include <utility>

#include "common/result.h"

namespace norvane::search_engine {

// Whether a failure may pass by itself, saying nothing of an index's files: the engine was short of
// descriptors or memory (`shortage`, which closing idle indexes relieves) or of disk space
// (`disk`), or another program held a lock or the call was interrupted (`lock`). The same request
// may then succeed later.
enum class Passing { no, shortage, disk, lock };

// A refusal or failure as the REST API reports it: an HTTP status and the text of the answer's
// "message".
struct HttpError {
  unsigned status = 500;
  std::string message;
  Passing passing = Passing::no;
};

template <typename T>
using Outcome = Result<T, HttpError>;

inline Unexpected<HttpError> bad_request(std::string message) {
  return Unexpected(HttpError{400, std::move(message)});
}
inline Unexpected<HttpError> not_found(std::string message) {
  return Unexpected(HttpError{404, std::move(message)});
}
inline Unexpected<HttpError> internal_error(std::string message) {
  return Unexpected(HttpError{500, std::move(message)});
}

}  // namespace norvane::search_engine
