/*
 * Models a permission profile and the identifier of the one in force, each as a closed record read
 * and written through its codec_schema table.
 */
#pragma once

#include <optional>
#include <string>

#include "common/codec/codec.h"
#include "common/codex/file_system_permission.h"

namespace norvane::common::codex {

// A permission profile; its "type" is ordinary text, not a tag.
struct PermissionProfile {
  std::string type;
  std::optional<FileSystemPermission> file_system;
  std::optional<std::string> network;

  friend bool operator==(const PermissionProfile&, const PermissionProfile&) = default;
};

constexpr auto codec_schema(codec::Type<PermissionProfile>) {
  using R = PermissionProfile;
  // Only "type" is required; file_system reuses the FileSystemPermission table, and both optional
  // keys are omitted when none.
  return codec::record<R>("struct PermissionProfile", codec::closed,
                          codec::required("type", &R::type),
                          codec::omitted_when_none("file_system", &R::file_system),
                          codec::omitted_when_none("network", &R::network));
}

// The permission profile in force, by identifier.
struct ActivePermissionProfile {
  std::string id;

  friend bool operator==(const ActivePermissionProfile&, const ActivePermissionProfile&) = default;
};

constexpr auto codec_schema(codec::Type<ActivePermissionProfile>) {
  // Only the identifier is stored and it is required; nothing here resolves it to a
  // PermissionProfile.
  return codec::record<ActivePermissionProfile>("struct ActivePermissionProfile", codec::closed,
                                                codec::required("id", &ActivePermissionProfile::id));
}

}  // namespace norvane::common::codex
