#include "search-engine/shortage.h"

#include <cerrno>

namespace norvane::search_engine {

bool is_shortage(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS || error == EAGAIN ||
         error == EINTR || error == ENOSPC || error == EDQUOT;
}

}  // namespace norvane::search_engine
