/*
 * Declares the thread settings record and its codec table, which maps each member to a JSON key
 * and decides whether that key must be present or may be absent when none.
 */
#pragma once

#include <optional>
#include <string>

#include "common/codec/codec.h"
#include "common/codex/collaboration_mode.h"
#include "common/codex/permission_profile.h"

namespace norvane::common::codex {

// The settings a thread runs with. Closed; every string is free text kept as read. Unlike the
// turn context, it requires the permission profile and the collaboration mode.
struct ThreadSettings {
  std::string model;
  std::string model_provider_id;
  std::string approval_policy;
  // These optionals, like the optional profile below, are left out of the written line when none
  // and read as none when absent.
  std::optional<std::string> approvals_reviewer;
  std::optional<std::string> reasoning_effort;
  std::optional<std::string> reasoning_summary;
  std::optional<std::string> service_tier;
  std::optional<std::string> personality;
  std::string cwd;
  PermissionProfile permission_profile;
  std::optional<ActivePermissionProfile> active_permission_profile;
  CollaborationMode collaboration_mode;
  // Defaulted equality compares every member, so two settings differ if any string, profile or
  // mode differs.
  friend bool operator==(const ThreadSettings&, const ThreadSettings&) = default;
};
constexpr auto codec_schema(codec::Type<ThreadSettings>) {
  using R = ThreadSettings;
  using codec::omitted_when_none;
  using codec::required;
  // Keys are written in the order of this table, which follows the member order; a missing
  // required key fails the read.
  return codec::record<R>(
      "struct ThreadSettings", codec::closed, required("model", &R::model),
      required("model_provider_id", &R::model_provider_id), required("approval_policy", &R::approval_policy),
      omitted_when_none("approvals_reviewer", &R::approvals_reviewer),
      omitted_when_none("reasoning_effort", &R::reasoning_effort),
      omitted_when_none("reasoning_summary", &R::reasoning_summary),
      omitted_when_none("service_tier", &R::service_tier), omitted_when_none("personality", &R::personality),
      required("cwd", &R::cwd), required("permission_profile", &R::permission_profile),
      omitted_when_none("active_permission_profile", &R::active_permission_profile),
      required("collaboration_mode", &R::collaboration_mode));
}

}  // namespace norvane::common::codex
