/*
 * Tests the refresh-token store that keeps one secret per service origin in the desktop Secret
 * Service. The fixture starts a private session bus and an unlocked keyring for each test. Every
 * test calls the free functions store_, load_ and delete_stored_refresh_token directly. A missing
 * item reads as not_logged_in, a locked collection as keychain_access_blocked, and an unreachable
 * bus as credential_store together with the operation that failed.
 */
#include "desktop-common/account/secret_service_store.h"

#include <libsecret/secret.h>

#include <gtest/gtest.h>

#include "desktop-common/account/tests/secret_service_session.h"

namespace norvane::desktop {
namespace {

using Kind = DesktopError::Kind;

constexpr std::string_view kOrigin = "https://api.norvane.example";

class SecretServiceStoreTest : public ::testing::Test {
 protected:
  // If dbus-daemon or gnome-keyring-daemon could not be started, the test fails here rather than
  // running with no service behind it.
  void SetUp() override { ASSERT_TRUE(session_.ready()) << "could not start a private Secret Service"; }
  testing::SecretServiceSession session_;
};

TEST_F(SecretServiceStoreTest, StoresReplacesLoadsAndDeletes) {
  EXPECT_EQ(load_stored_refresh_token(kOrigin).error().kind(), Kind::not_logged_in);
  EXPECT_TRUE(delete_stored_refresh_token(kOrigin)) << "deleting a missing item succeeds";
  ASSERT_TRUE(store_stored_refresh_token(kOrigin, "first"));
  EXPECT_EQ(load_stored_refresh_token(kOrigin).value(), "first");
  ASSERT_TRUE(store_stored_refresh_token(kOrigin, "second")) << "an existing item is updated";
  EXPECT_EQ(load_stored_refresh_token(kOrigin).value(), "second");
  ASSERT_TRUE(store_stored_refresh_token(kOrigin, ""));
  EXPECT_EQ(load_stored_refresh_token(kOrigin).value(), "") << "an empty item is an empty token";
  ASSERT_TRUE(delete_stored_refresh_token(kOrigin));
  EXPECT_EQ(load_stored_refresh_token(kOrigin).error().kind(), Kind::not_logged_in);
}

// Items are keyed by origin: deleting one origin's item leaves the other's intact.
TEST_F(SecretServiceStoreTest, TwoOriginsKeepIndependentItems) {
  const std::string other = "http://127.0.0.1:8080";
  ASSERT_TRUE(store_stored_refresh_token(kOrigin, "a"));
  ASSERT_TRUE(store_stored_refresh_token(other, "b"));
  EXPECT_EQ(load_stored_refresh_token(kOrigin).value(), "a");
  EXPECT_EQ(load_stored_refresh_token(other).value(), "b");
  ASSERT_TRUE(delete_stored_refresh_token(other));
  EXPECT_EQ(load_stored_refresh_token(kOrigin).value(), "a");
}

TEST_F(SecretServiceStoreTest, DataThatIsNotUtf8IsInvalidStateAndStays) {
  // The trailing 0xff byte makes the secret invalid UTF-8; loading twice shows that a failed load
  // leaves the item in place and reports the same error each time.
  ASSERT_TRUE(store_stored_refresh_token(kOrigin, "token\xff"));
  for (int i = 0; i < 2; ++i) {
    auto loaded = load_stored_refresh_token(kOrigin);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().display(), "invalid local state: stored WorkOS session is not UTF-8");
  }
}

// Locks the default collection behind the program's back, as a screen lock would.
void lock_default_collection() {
  // Reaches the private session bus that the fixture put in the environment, fetched synchronously
  // without opening a session or loading collections.
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_NE(collection, nullptr) << (error ? error->message : "no default collection");
  // A one-element list built on the stack, because secret_service_lock_sync takes a GList of
  // objects; only the two object references released below need freeing.
  GList objects = {collection, nullptr, nullptr};
  secret_service_lock_sync(service, &objects, nullptr, nullptr, &error);
  ASSERT_EQ(error, nullptr) << error->message;
  g_object_unref(collection);
  g_object_unref(service);
}

TEST_F(SecretServiceStoreTest, LockedKeyringBlocksAllThreeOperations) {
  auto stored = store_stored_refresh_token(kOrigin, "kept");
  ASSERT_TRUE(stored) << stored.error().display();
  // The item was stored while unlocked; after locking, each of the three operations must report
  // keychain_access_blocked, never a missing item or a success.
  lock_default_collection();
  EXPECT_EQ(load_stored_refresh_token(kOrigin).error().kind(), Kind::keychain_access_blocked)
      << "a locked item is never read as signed out";
  EXPECT_EQ(store_stored_refresh_token(kOrigin, "new").error().kind(), Kind::keychain_access_blocked);
  EXPECT_EQ(delete_stored_refresh_token(kOrigin).error().kind(), Kind::keychain_access_blocked)
      << "a locked item is never reported deleted";
}

TEST(SecretServiceStore, NoSessionBusIsACredentialStoreFailure) {
  testing::SecretServiceSession session;  // a throwaway home and environment, then no bus at all
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/norvane-bus", 1);
  disconnect_secret_service();
  auto loaded = load_stored_refresh_token(kOrigin);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().kind(), Kind::credential_store);
  // Each operation names itself through kReadingSession, kStoringSession or kDeletingSession, and
  // the display text begins with the reading operation's wording.
  EXPECT_EQ(loaded.error().operation(), kReadingSession);
  EXPECT_TRUE(loaded.error().display().starts_with("credential store failed while reading the WorkOS session: "));
  auto stored = store_stored_refresh_token(kOrigin, "t");
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind(), Kind::credential_store);
  EXPECT_EQ(stored.error().operation(), kStoringSession);
  auto deleted = delete_stored_refresh_token(kOrigin);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind(), Kind::credential_store);
  EXPECT_EQ(deleted.error().operation(), kDeletingSession);
}

}  // namespace
}  // namespace norvane::desktop

// GLib keeps small per-thread and per-type allocations for the life of the process; they are its
// own, not leaks of ours.
extern "C" const char* __lsan_default_suppressions() {
  // Tells LeakSanitizer to ignore leaks attributed to the three GLib libraries, one pattern per
  // line.
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n";
}
