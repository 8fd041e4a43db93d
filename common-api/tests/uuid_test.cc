#include "common-api/uuid.h"

#include <gtest/gtest.h>

#include "common-api/user_id.h"

namespace norvane::common_api {
namespace {

// The DNS namespace of RFC 9562, whose version-5 UUIDs other tools agree on.
constexpr Uuid kDnsNamespace{{0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4,
                              0x30, 0xc8}};

TEST(Uuid, Version5MatchesKnownValue) {
  EXPECT_EQ(Uuid::v5(kDnsNamespace, "www.example.com").to_string(), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

TEST(UserId, IsStableAndCaseSensitive) {
  EXPECT_EQ(kUserIdNamespace.to_string(), "b57d1508-ec77-46b8-9939-edaaee42b8fc");
  Uuid id = user_id_from_subject("user_01HXYZ");
  EXPECT_EQ(id, user_id_from_subject("user_01HXYZ"));
  EXPECT_NE(id, user_id_from_subject("USER_01HXYZ"));
  EXPECT_EQ(id.to_string()[14], '5');
  EXPECT_EQ(id, Uuid::v5(kUserIdNamespace, "user_01HXYZ"));
}

}  // namespace
}  // namespace norvane::common_api
