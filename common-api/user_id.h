#pragma once

#include <string_view>

#include "common-api/uuid.h"

namespace norvane::common_api {

// The namespace of account user ids. The online service derives user ids with the same value;
// changing it orphans every account's local index and online data.
inline constexpr Uuid kUserIdNamespace{{0xb5, 0x7d, 0x15, 0x08, 0xec, 0x77, 0x46, 0xb8, 0x99, 0x39, 0xed, 0xaa,
                                        0xee, 0x42, 0xb8, 0xfc}};

// The account's user id: the version-5 UUID of the identity service's subject.
Uuid user_id_from_subject(std::string_view subject);

}  // namespace norvane::common_api
