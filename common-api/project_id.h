#pragma once

#include <string>
#include <string_view>

#include "common/codec/value_codecs.h"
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

  // Empty and invalid: only a place for a reader to fill.
  ProjectId() = default;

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

namespace norvane::common::codec {

template <>
struct Codec<common_api::ProjectId> {
  static Status read(const Value& v, common_api::ProjectId& out, Context) {
    const std::string* text = v.if_string();
    if (text == nullptr) return fail_with(json::invalid_type(v, "a string"));
    auto id = common_api::ProjectId::from_str(*text);
    if (!id.ok()) return fail_with(Error(std::string(id.error().message())));
    out = std::move(id).value();
    return {};
  }
  static Value write(const common_api::ProjectId& id) { return Value(id.str()); }
  static bool matches(const common_api::ProjectId& id, const Value& v) {
    const std::string* text = v.if_string();
    return text != nullptr && *text == id.str();
  }
};

}  // namespace norvane::common::codec
