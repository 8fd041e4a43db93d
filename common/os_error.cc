#include "common/os_error.h"

#include <system_error>

namespace norvane {

std::string os_error_text(int error) {
  return std::generic_category().message(error) + " (os error " + std::to_string(error) + ")";
}

}  // namespace norvane
