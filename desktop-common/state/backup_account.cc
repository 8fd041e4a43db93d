#include "desktop-common/state/backup_account.h"

#include "desktop-common/state/api_origin.h"

namespace norvane::desktop {

namespace {

bool is_user_id(std::string_view id) {
  constexpr std::string_view kPrefix = "user_";
  if (id.size() <= kPrefix.size() || !id.starts_with(kPrefix)) return false;
  for (char c : id.substr(kPrefix.size())) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

Result<void, DesktopError> BackupAccount::validate() const {
  auto origin = ApiOrigin::parse(api_origin);
  if (!origin.ok()) return Unexpected(std::move(origin).error());
  if (origin->text() != api_origin || !is_user_id(user_id)) {
    return Unexpected(DesktopError::invalid_state("invalid backup account identity"));
  }
  return {};
}

}  // namespace norvane::desktop
