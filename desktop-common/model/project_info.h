#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "desktop-common/model/chat_entry.h"

namespace norvane::desktop {

// The lower-case host under which GitHub serves its repositories.
inline constexpr std::string_view kGithubHost = "github.com";

// Where a chat's work lives, from its recorded project identity and working directory. Rules
// in order: a remote identity ("repository-v2:" or the older "repository:"), a "git-dir:"
// identity, a Codex conversation directory ("chatgpt-conversation-..."), a "path:" identity,
// the working directory, and otherwise unavailable. Never fails.
ProjectInfo project_info(bool is_codex, const std::optional<std::string>& project_id,
                         const std::optional<std::string>& working_directory);

// The project key (the text the interface groups chats by and sends back) and display name.
std::pair<std::string, std::optional<std::string>> project_identity(const ProjectInfo& project);

// The project key alone, without working out the display name.
std::string project_key(const ProjectInfo& project);

// A directory's display name: its last component, or the checkout's for a ".git" directory.
std::string local_name(std::string_view path);

// The path's bytes as UTF-8 text, each ill-formed sequence replaced by U+FFFD.
std::string path_text(std::string_view path);

}  // namespace norvane::desktop
