/*
 * Keeps the refresh token in the desktop's Secret Service through libsecret's synchronous calls.
 * Every call builds the same two-attribute lookup table for an account. It connects to the session
 * bus with exit-on-close turned off, and failure maps GLib errors to either KeychainAccessBlocked
 * or CredentialStore. Loading and deleting search for the account's items and ask the service to
 * unlock them; storing writes straight into the default collection. GLib objects are held in
 * unique_ptr wrappers whose deleters release them, so each early return frees what was taken.
 */
#include "desktop-common/account/secret_service_store.h"

#include <libsecret/secret.h>

#include <memory>

#include "common/unicode.h"
#include "search/loopback_http.h"

namespace norvane::desktop {

namespace {

// Items are matched by two string attributes, service and account. The attribute list ends with a
// null name, and the trailing reserved fields are left null.
const SecretSchema kSchema = {
    "org.norvane.RefreshToken",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// Deleters that pair each GLib type with its own release call, so ownership taken from a return
// value or an out-parameter ends with the owning pointer.
struct ErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
struct UnrefObject {
  void operator()(gpointer p) const { g_object_unref(p); }
};
using ServicePtr = std::unique_ptr<SecretService, UnrefObject>;
struct TableFree {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableFree>;
struct ItemsFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemsPtr = std::unique_ptr<GList, ItemsFree>;
struct ValueFree {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueFree>;

TablePtr attributes(std::string_view account) {
  // The table frees both keys and values with g_free, so every inserted string must be a fresh
  // copy.
  TablePtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
  g_hash_table_insert(table.get(), g_strdup("service"), g_strdup("norvane"));
  // g_strndup is used because a string_view need not end in a NUL.
  g_hash_table_insert(table.get(), g_strdup("account"), g_strndup(account.data(), account.size()));
  return table;
}

// A locked collection, access denied on the bus and a dismissed prompt all mean the user has not
// let us in; anything else is a failure of the store itself.
DesktopError failure(std::string_view operation, const GError* error) {
  // Only these three domain and code pairs map to KeychainAccessBlocked. Any other error keeps its
  // message as a CredentialStore error.
  if ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) ||
      (error->domain == G_DBUS_ERROR && error->code == G_DBUS_ERROR_ACCESS_DENIED) ||
      (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED)) {
    return DesktopError::keychain_access_blocked();
  }
  return DesktopError::credential_store(operation, Error(error->message));
}

Result<ServicePtr, DesktopError> connect(std::string_view operation) {
  GError* raw = nullptr;
  // GIO ends the whole process when its session bus closes; a bus that goes away must only make
  // the credential store fail.
  if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw)) {
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    // g_bus_get_sync returns a reference to the process's shared session connection, so dropping
    // this reference keeps the flag set on that connection.
    g_object_unref(bus);
  }
  // The ErrorPtr takes the error and raw is reset, because GLib requires the error out-parameter
  // to be null on entry to the next call.
  ErrorPtr bus_error(std::exchange(raw, nullptr));
  if (bus_error) return Unexpected(failure(operation, bus_error.get()));
  ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return Unexpected(failure(operation, error.get()));
  // A null service with no error is still treated as a store failure, never as signed out.
  if (!service) return Unexpected(DesktopError::credential_store(operation, Error("no Secret Service is available")));
  return service;
}

// The account's items, unlocked where the service lets us (it may prompt).
Result<ItemsPtr, DesktopError> search(std::string_view operation, std::string_view account, bool load_secrets) {
  auto service = connect(operation);
  if (!service) return Unexpected(std::move(service).error());
  // ALL returns every matching item rather than one, and UNLOCK lets the service try to unlock
  // them, possibly with a prompt. Secrets are fetched only when the caller will read them.
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GError* raw = nullptr;
  auto table = attributes(account);
  ItemsPtr items(secret_service_search_sync(service->get(), &kSchema, table.get(), flags, nullptr, &raw));
  ErrorPtr error(raw);
  if (error) return Unexpected(failure(operation, error.get()));
  return items;
}

}  // namespace

Result<std::string, DesktopError> load_stored_refresh_token(std::string_view account) {
  auto items = search(kReadingSession, account, true);
  if (!items) return Unexpected(std::move(items).error());
  // An empty result list is a null GList, which means there is no stored token.
  if (!*items) return Unexpected(DesktopError::not_logged_in());
  // Only the first item is read; any other items for the same account are ignored.
  auto* item = SECRET_ITEM(items->get()->data);
  // A search that could not unlock still lists the item, locked: never read that as signed out.
  if (secret_item_get_locked(item)) return Unexpected(DesktopError::keychain_access_blocked());
  // The secret is present only because the search asked to load secrets; null means it could not
  // be fetched.
  ValuePtr secret(secret_item_get_secret(item));
  if (!secret) {
    return Unexpected(DesktopError::credential_store(kReadingSession, Error("the item's secret could not be loaded")));
  }
  gsize length = 0;
  const gchar* data = secret_value_get(secret.get(), &length);
  std::string token(data, length);
  // lossy_utf8 replaces invalid sequences, so any change means the bytes were not valid UTF-8.
  if (common::lossy_utf8(token) != token) {
    return Unexpected(DesktopError::invalid_state("stored WorkOS session is not UTF-8"));
  }
  return token;
}

Result<void, DesktopError> store_stored_refresh_token(std::string_view account, std::string_view token) {
  // Storing replaces the data of an item with the same attributes.
  ValuePtr value(secret_value_new(token.data(), static_cast<gssize>(token.size()), "text/plain"));
  std::string label = "Norvane sign-in for " + std::string(account);
  auto table = attributes(account);
  GError* raw = nullptr;
  secret_password_storev_binary_sync(&kSchema, table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                     nullptr, &raw);
  ErrorPtr error(raw);
  if (error) return Unexpected(failure(kStoringSession, error.get()));
  return {};
}

Result<void, DesktopError> delete_stored_refresh_token(std::string_view account) {
  auto items = search(kDeletingSession, account, false);
  if (!items) return Unexpected(std::move(items).error());
  for (GList* at = items->get(); at != nullptr; at = at->next) {
    auto* item = SECRET_ITEM(at->data);
    // Stops at the first locked item; items deleted earlier in the loop stay deleted.
    if (secret_item_get_locked(item)) return Unexpected(DesktopError::keychain_access_blocked());
    GError* raw = nullptr;
    secret_item_delete_sync(item, nullptr, &raw);
    ErrorPtr error(raw);
    if (error) return Unexpected(failure(kDeletingSession, error.get()));
  }
  return {};
}

// Drops libsecret's shared service, then runs the default main context without blocking until
// nothing is pending, so the next call starts from a fresh connection.
void disconnect_secret_service() {
  secret_service_disconnect();
  // The bus connection is let go once pending callbacks that hold it have run.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace norvane::desktop
