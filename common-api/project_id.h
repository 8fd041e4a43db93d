#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace norvane::common_api {

struct InvalidProjectId {
  static constexpr std::string_view message() {
    return "project identity must be non-empty and contain no control characters";
  }
  static constexpr std::string_view debug_name() { return "InvalidProjectId"; }
  friend bool operator==(InvalidProjectId, InvalidProjectId) { return true; }
};

// The project a chat belongs to, shared with the online service and other machines:
// "repository-v2:<key>" for a Git remote, "git-dir:<dir>", "path:<dir>", or the older
// "repository:<...>". Not empty, no surrounding white space, no control character.
class ProjectId {
 public:
  // Keeps the text unchanged; surrounding white space is refused, never trimmed.
  static Result<ProjectId, InvalidProjectId> from_str(std::string_view text);

  const std::string& str() const { return text_; }

  friend bool operator==(const ProjectId&, const ProjectId&) = default;
  friend auto operator<=>(const ProjectId&, const ProjectId&) = default;

 private:
  explicit ProjectId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The identity of the project behind a Git remote (as `git` reports it, or as an agent
// recorded a repository URL). Two machines that see the same remote derive the same text.
Result<ProjectId, InvalidProjectId> project_id_from_remote(std::string_view remote);

// True for the older "repository:" form of a remote's identity, which is recognised in stored
// data but no longer made.
bool is_legacy_repository(const ProjectId& id);

}  // namespace norvane::common_api
