#include "desktop-common/model/project_info.h"

#include <filesystem>

namespace norvane::desktop {
namespace {

constexpr std::string_view kRemotePrefix = "repository-v2:";
constexpr std::string_view kLegacyRemotePrefix = "repository:";
constexpr std::string_view kGitDirPrefix = "git-dir:";
constexpr std::string_view kPathPrefix = "path:";
constexpr std::string_view kConversationPrefix = "chatgpt-conversation-";

std::optional<ProjectInfo> remote_project(std::string_view id) {
  std::string_view rest;
  if (id.starts_with(kRemotePrefix)) {
    rest = id.substr(kRemotePrefix.size());
  } else if (id.starts_with(kLegacyRemotePrefix)) {
    rest = id.substr(kLegacyRemotePrefix.size());
  } else {
    return std::nullopt;
  }
  std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view host = rest.substr(0, slash);
  std::string_view path = rest.substr(slash + 1);
  if (host.empty() || path.empty()) return std::nullopt;
  if (host == kGithubHost) {
    std::size_t split = path.find('/');
    if (split != std::string_view::npos) {
      std::string_view user = path.substr(0, split);
      std::string_view repo = path.substr(split + 1);
      if (!user.empty() && !repo.empty() && repo.find('/') == std::string_view::npos) {
        return GithubProject{std::string(user), std::string(repo)};
      }
    }
  }
  return RemoteProject{std::string(host), std::string(path)};
}

bool is_conversation_directory(const std::string& directory) {
  std::string name = std::filesystem::path(directory).filename().string();
  return name.size() > kConversationPrefix.size() && name.starts_with(kConversationPrefix) &&
         path_text(name) == name;
}

}  // namespace

std::string path_text(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i < path.size()) {
    auto byte = static_cast<unsigned char>(path[i]);
    std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    bool ok = length != 0 && i + length <= path.size();
    std::uint32_t cp = ok && length > 1 ? byte & (0x7F >> length) : byte;
    for (std::size_t k = 1; ok && k < length; ++k) {
      auto next = static_cast<unsigned char>(path[i + k]);
      ok = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out.append("\xEF\xBF\xBD");
      ++i;
      continue;
    }
    out.append(path.substr(i, length));
    i += length;
  }
  return out;
}

ProjectInfo project_info(bool is_codex, const std::optional<std::string>& project_id,
                         const std::optional<std::string>& working_directory) {
  if (project_id) {
    if (auto remote = remote_project(*project_id)) return *remote;
    if (project_id->size() > kGitDirPrefix.size() && project_id->starts_with(kGitDirPrefix)) {
      return LocalRepositoryProject{project_id->substr(kGitDirPrefix.size())};
    }
  }
  if (is_codex && working_directory && is_conversation_directory(*working_directory)) return StandaloneProject{};
  if (project_id && project_id->size() > kPathPrefix.size() && project_id->starts_with(kPathPrefix)) {
    return LocalDirectoryProject{project_id->substr(kPathPrefix.size())};
  }
  if (working_directory) return LocalDirectoryProject{*working_directory};
  return UnavailableProject{};
}

std::pair<std::string, std::optional<std::string>> project_identity(const ProjectInfo& project) {
  struct Visitor {
    std::pair<std::string, std::optional<std::string>> operator()(const GithubProject& p) const {
      std::string name = p.user + "/" + p.repo;
      return {"github:" + name, name};
    }
    std::pair<std::string, std::optional<std::string>> operator()(const RemoteProject& p) const {
      std::string name = p.host + "/" + p.path;
      return {"remote:" + name, name};
    }
    std::pair<std::string, std::optional<std::string>> operator()(const LocalRepositoryProject& p) const {
      return {"repository:" + path_text(p.path), local_name(p.path)};
    }
    std::pair<std::string, std::optional<std::string>> operator()(const LocalDirectoryProject& p) const {
      return {"directory:" + path_text(p.path), local_name(p.path)};
    }
    std::pair<std::string, std::optional<std::string>> operator()(const StandaloneProject&) const {
      return {"standalone", std::nullopt};
    }
    std::pair<std::string, std::optional<std::string>> operator()(const UnavailableProject&) const {
      return {"unavailable", std::nullopt};
    }
  };
  return std::visit(Visitor{}, project);
}

std::string project_key(const ProjectInfo& project) {
  struct Visitor {
    std::string operator()(const GithubProject& p) const { return "github:" + p.user + "/" + p.repo; }
    std::string operator()(const RemoteProject& p) const { return "remote:" + p.host + "/" + p.path; }
    std::string operator()(const LocalRepositoryProject& p) const { return "repository:" + path_text(p.path); }
    std::string operator()(const LocalDirectoryProject& p) const { return "directory:" + path_text(p.path); }
    std::string operator()(const StandaloneProject&) const { return "standalone"; }
    std::string operator()(const UnavailableProject&) const { return "unavailable"; }
  };
  return std::visit(Visitor{}, project);
}

std::string local_name(std::string_view text) {
  std::filesystem::path path(text);
  // A trailing separator leaves an empty last component; the name is the one before it.
  if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
  if (path.filename() == ".git" && path.has_parent_path() && path.parent_path() != path) path = path.parent_path();
  if (path.has_relative_path() && path.has_filename()) return path_text(path.filename().string());
  return path_text(path.string());
}

}  // namespace norvane::desktop
