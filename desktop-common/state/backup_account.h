#pragma once

#include <string>

#include "common/codec/record.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

// The account that owns the online copies of the user's chats: the online service's origin and
// the identity service's user id. Two accounts are the same when both texts are equal byte for
// byte. Reading keeps whatever texts the file holds; `validate` applies the rules.
struct BackupAccount {
  std::string api_origin;  // normalized, as `ApiOrigin` renders it
  std::string user_id;     // "user_" and ASCII letters and digits

  // The origin must parse and already be in normalized form; the user id must follow its rule.
  Result<void, DesktopError> validate() const;

  friend bool operator==(const BackupAccount&, const BackupAccount&) = default;
};

// An object with both members, or the two-element array form.
constexpr auto codec_schema(common::codec::Type<BackupAccount>) {
  namespace codec = common::codec;
  return codec::record<BackupAccount>("struct BackupAccount", codec::closed,
                                      codec::required("api_origin", &BackupAccount::api_origin),
                                      codec::required("user_id", &BackupAccount::user_id));
}

}  // namespace norvane::desktop
