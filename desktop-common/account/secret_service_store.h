#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "desktop-common/desktop_error.h"

// The refresh token kept in the Secret Service (through libsecret): one item per online-service
// origin, with the attributes service "norvane" and account = the origin, in the default
// collection. The calls are synchronous and may wait on the desktop's unlock prompt, so callers
// run them off the asynchronous runtime. There is no fallback: without a Secret Service every
// operation fails with `CredentialStore`.
namespace norvane::desktop {

inline constexpr std::string_view kReadingSession = "reading the WorkOS session";
inline constexpr std::string_view kStoringSession = "storing the WorkOS session";
inline constexpr std::string_view kDeletingSession = "deleting the WorkOS session";

// The token, `NotLoggedIn` when there is no item, `KeychainAccessBlocked` when the item stays
// locked, `InvalidState` when its data are not UTF-8.
Result<std::string, DesktopError> load_stored_refresh_token(std::string_view account);

// Creates the item or replaces the data of the existing one.
Result<void, DesktopError> store_stored_refresh_token(std::string_view account, std::string_view token);

// Deletes every item of the account; having none is success.
Result<void, DesktopError> delete_stored_refresh_token(std::string_view account);

// Drops the process's cached Secret Service connection, so the next call connects afresh (to a
// new session bus, in tests).
void disconnect_secret_service();

}  // namespace norvane::desktop
