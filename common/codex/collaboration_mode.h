/*
 * Models a collaboration mode and its settings as two codec records, each reading and writing its
 * fields under the keys named in its schema.
 */
#pragma once

#include <optional>
#include <string>

#include "common/codec/codec.h"

namespace norvane::common::codex {

// The settings of a collaboration mode; Codex always writes both optional keys, null when unset.
struct CollaborationSettings {
  std::string model;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> developer_instructions;

  friend bool operator==(const CollaborationSettings&, const CollaborationSettings&) = default;
};

constexpr auto codec_schema(codec::Type<CollaborationSettings>) {
  using R = CollaborationSettings;
  // Only model is required. The two optionals use null_when_none, so a none value is written as
  // null.
  return codec::record<R>("struct CollaborationSettings", codec::closed,
                          codec::required("model", &R::model),
                          codec::null_when_none("reasoning_effort", &R::reasoning_effort),
                          codec::null_when_none("developer_instructions", &R::developer_instructions));
}

struct CollaborationMode {
  std::string mode;
  CollaborationSettings settings;

  friend bool operator==(const CollaborationMode&, const CollaborationMode&) = default;
};

constexpr auto codec_schema(codec::Type<CollaborationMode>) {
  using R = CollaborationMode;
  // settings is a nested CollaborationSettings, handled through its own schema above.
  return codec::record<R>("struct CollaborationMode", codec::closed,
                          codec::required("mode", &R::mode),
                          codec::required("settings", &R::settings));
}

}  // namespace norvane::common::codex
