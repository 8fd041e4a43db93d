/*
 * Sorts error numbers by how their failures pass, and turns a failed system call into a 500 that
 * carries that class.
 */
#include "search-engine/shortage.h"

#include <cerrno>
#include <cstring>

namespace norvane::search_engine {

Passing passing_of(int error) {
  switch (error) {
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case ENOBUFS:
      return Passing::shortage;
    case ENOSPC:
    case EDQUOT:
      return Passing::disk;
    // A call that would have waited or was interrupted passes like a lock, not like a fault of the
    // file.
    case EAGAIN:
    case EINTR:
      return Passing::lock;
    default:
      return Passing::no;
  }
}

HttpError system_failure(const std::string& what, int error) {
  return HttpError{500, what + ": " + std::strerror(error), passing_of(error)};
}

}  // namespace norvane::search_engine
