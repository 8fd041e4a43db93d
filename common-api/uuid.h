#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace norvane::common_api {

// A 16-byte UUID in network byte order.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The name-based UUID of version 5 (SHA-1) of `name` in `name_space`.
  static Uuid v5(const Uuid& name_space, std::string_view name);

  // Lower-case hexadecimal with hyphens: "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
  std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

}  // namespace norvane::common_api
