/*
 * Builds the two typed failures with their fixed texts. debug names the kind for those and gives
 * the error chain for message errors.
 */
#include "search/navigation/navigation_error.h"

namespace norvane::search::navigation {

NavigationError NavigationError::scan_limit() { return NavigationError(Kind::scan_limit, Error(kScanLimitText)); }

NavigationError NavigationError::revision_unavailable() {
  return NavigationError(Kind::revision_unavailable, Error(kRevisionUnavailableText));
}

std::string NavigationError::debug() const {
  switch (kind) {
    case Kind::scan_limit: return "ScanLimit";
    case Kind::revision_unavailable: return "RevisionUnavailable";
    case Kind::message: break;
  }
  return error.chain();
}

}  // namespace norvane::search::navigation
