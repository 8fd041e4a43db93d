#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// Where a session came from: a named source, or a sub-agent spawned by another thread. Both
// enumerations are untagged: the JSON form alone picks the alternative, and a value that fits
// none is reported only by the enumeration's own name.
namespace norvane::common::codex {

// A sub-agent spawned by another thread.
struct ThreadSpawn {
  std::string parent_thread_id;
  std::uint64_t depth = 0;
  std::optional<std::string> agent_path;  // written as null when none
  std::string agent_nickname;
  std::optional<std::string> agent_role;  // written as null when none

  friend bool operator==(const ThreadSpawn&, const ThreadSpawn&) = default;
};

namespace subagent_source {
// {"thread_spawn": {...}}
struct ThreadSpawn {
  codex::ThreadSpawn thread_spawn;
  friend bool operator==(const ThreadSpawn&, const ThreadSpawn&) = default;
};
// {"other": "..."}
struct Other {
  std::string other;
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace subagent_source

struct SubagentSource : std::variant<subagent_source::ThreadSpawn, subagent_source::Other> {
  using variant::variant;

  const codex::ThreadSpawn* thread_spawn() const {
    const auto* spawn = std::get_if<subagent_source::ThreadSpawn>(this);
    return spawn != nullptr ? &spawn->thread_spawn : nullptr;
  }
  const std::string* other() const {
    const auto* other = std::get_if<subagent_source::Other>(this);
    return other != nullptr ? &other->other : nullptr;
  }
};

namespace session_source {
// {"subagent": {...}}
struct Subagent {
  SubagentSource subagent;
  friend bool operator==(const Subagent&, const Subagent&) = default;
};
}  // namespace session_source

// `Named` (any JSON string, held unchanged) or `Subagent`.
struct SessionSource : std::variant<std::string, session_source::Subagent> {
  using variant::variant;

  const std::string* named() const { return std::get_if<std::string>(this); }
  const SubagentSource* subagent() const {
    const auto* subagent = std::get_if<session_source::Subagent>(this);
    return subagent != nullptr ? &subagent->subagent : nullptr;
  }
};

}  // namespace norvane::common::codex
