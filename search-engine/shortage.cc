#include "search-engine/shortage.h"

#include <cerrno>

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
    case EAGAIN:
    case EINTR:
      return Passing::lock;
    default:
      return Passing::no;
  }
}

}  // namespace norvane::search_engine
