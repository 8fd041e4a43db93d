#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codex/collaboration_mode.h"
#include "common/codex/file_system_permission.h"
#include "common/codex/permission_profile.h"

// The payload of a "turn_context" line: the context one turn of the conversation ran in.
namespace norvane::common::codex {

// The sandbox policy of a turn. Its "type" is ordinary text: it does not decide which of the
// other keys may appear.
struct SandboxPolicy {
  std::string type;
  std::optional<std::vector<std::string>> writable_roots;
  std::optional<bool> network_access;
  std::optional<bool> exclude_tmpdir_env_var;
  std::optional<bool> exclude_slash_tmp;

  friend bool operator==(const SandboxPolicy&, const SandboxPolicy&) = default;
};

struct TurnContext {
  std::optional<std::string> turn_id;
  std::optional<std::string> root_turn_id;
  std::string cwd;
  std::optional<std::vector<std::string>> workspace_roots;
  std::optional<std::string> current_date;
  std::optional<std::string> timezone;
  std::string approval_policy;
  std::optional<std::string> approvals_reviewer;
  SandboxPolicy sandbox_policy;
  std::optional<PermissionProfile> permission_profile;
  std::optional<FileSystemSandboxPolicy> file_system_sandbox_policy;
  std::optional<ActivePermissionProfile> active_permission_profile;
  std::string model;
  std::optional<std::string> comp_hash;
  std::optional<std::string> personality;
  std::optional<CollaborationMode> collaboration_mode;
  std::optional<std::string> multi_agent_version;
  std::optional<std::string> multi_agent_mode;
  std::optional<bool> realtime_active;
  std::optional<std::string> effort;
  std::string summary;

  friend bool operator==(const TurnContext&, const TurnContext&) = default;
};

}  // namespace norvane::common::codex

namespace norvane::common::codec {

template <>
struct Codec<codex::TurnContext> : SeparateCodec<codex::TurnContext> {};
extern template struct SeparateCodec<codex::TurnContext>;

}  // namespace norvane::common::codec
