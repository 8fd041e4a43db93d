#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/result.h"
#include "desktop-common/agents/mcp_setup.h"

// The "agent-chat-recall" skill copied from the program's skills directory into each agent's user
// skill directory. A copy the user edited is never overwritten: an install record beside it holds
// the digest of what the program last wrote, and a differing copy is replaced only while that
// record proves it is still the program's own.
namespace norvane::desktop {

inline constexpr std::string_view kSkillName = "agent-chat-recall";
inline constexpr std::string_view kSkillFile = "SKILL.md";
inline constexpr std::string_view kInstallRecordFile = ".norvane-install.json";
// An installed SKILL.md larger than this is not read.
inline constexpr std::uint64_t kMaxSkillBytes = 16 << 20;

enum class SkillInstallOutcome : std::uint8_t {
  installed,  // the directory did not exist: created, SKILL.md and record written
  updated,    // our older copy, unedited since, replaced
  unchanged,  // the copy equals the source; record rewritten
  kept,       // the copy differs and is not proven ours: nothing written
};

struct InstallRecord {
  std::string digest;
  friend bool operator==(const InstallRecord&, const InstallRecord&) = default;
};

constexpr auto codec_schema(common::codec::Type<InstallRecord>) {
  return common::codec::record<InstallRecord>("struct InstallRecord", common::codec::closed,
                                              common::codec::required("digest", &InstallRecord::digest));
}

// 64 lowercase hexadecimal digits of the BLAKE3 digest of `bytes`.
std::string digest(std::string_view bytes);

// Whether the record proves the installed copy is the one the program wrote.
bool record_matches_installed(std::string_view installed_digest, const InstallRecord& record);

// <home>/.codex/skills/agent-chat-recall or <home>/.claude/skills/agent-chat-recall.
std::filesystem::path skill_target_directory(const std::filesystem::path& home, McpHost host);

// Replaces `file` through a temporary file of ours in the same directory (created exclusively,
// 0600, flushed before the rename).
Status write_atomic(const std::filesystem::path& file, std::string_view bytes);
// Writes the install record.
Status write_record(const std::filesystem::path& directory, std::string_view digest);
// Writes SKILL.md, then, only if that succeeded, the install record.
Status write_install(const std::filesystem::path& directory, std::string_view body, std::string_view digest);

// Installs or refreshes the skill of `host` from `skills_directory` (blocking file work).
Result<SkillInstallOutcome> install_skill(const std::filesystem::path& skills_directory,
                                          const std::filesystem::path& home, McpHost host);

}  // namespace norvane::desktop
