#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/codec/codec.h"

namespace norvane::common::codex {

// Metadata that Codex passes through on response items.
struct MessageMetadata {
  std::optional<std::string> turn_id;
  std::optional<double> create_time;  // any number is read; always written as floating point
  std::optional<std::vector<std::string>> content_item_kinds;

  friend bool operator==(const MessageMetadata&, const MessageMetadata&) = default;
};

constexpr auto codec_schema(codec::Type<MessageMetadata>) {
  using R = MessageMetadata;
  return codec::record<R>("struct MessageMetadata", codec::closed,
                          codec::omitted_when_none("turn_id", &R::turn_id),
                          codec::omitted_when_none("create_time", &R::create_time),
                          codec::omitted_when_none("content_item_kinds", &R::content_item_kinds));
}

}  // namespace norvane::common::codex
