#pragma once

#include <string>
#include <string_view>

#include "common/codec/record.h"

// A record field the record codec lacks: an absent key reads as the member's default value, a
// present one (null included) must be a valid value, and the key is always written.
namespace norvane::common_api {

template <typename Owner, typename M>
struct DefaultWhenAbsentField {
  using owner_type = Owner;
  using C = common::codec::Codec<M>;
  // Not required: an absent key is no fault.
  static constexpr common::codec::Presence presence = common::codec::Presence::omitted_when_empty;

  std::string_view key;
  M Owner::*member;

  Status read(const common::json::Value& v, Owner& owner, common::codec::Context cx) const {
    return C::read(v, owner.*member, cx);
  }
  void write(const Owner& owner, common::json::Object& out) const {
    out.push_back(std::string(key), C::write(owner.*member));
  }
  bool matches(const Owner& owner, const common::json::Object& o, std::size_t& used) const {
    const common::json::Value* held = o.find(key);
    if (held == nullptr) return false;
    ++used;
    return C::matches(owner.*member, *held);
  }
};

template <typename O, typename M>
constexpr auto default_when_absent(std::string_view key, M O::*member) {
  return DefaultWhenAbsentField<O, M>{key, member};
}

}  // namespace norvane::common_api
