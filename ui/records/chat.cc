/*
 * Derives the names, identifiers and labels a chat row shows from the records of chat.h.
 * ProjectInfo and RevisionInfo are variants that are built and read by alternative index, because
 * some alternatives share a type, and their validity checks back the ui_check functions. Path
 * helpers split on '/', strip a trailing ".git" and shorten paths under the home folder. The Chat
 * methods combine these into titles, agent paths, status text and an accessibility summary.
 */
#include "ui/records/chat.h"

#include <QDir>
#include <QString>
#include <vector>

#include "common/unicode.h"

namespace norvane::ui {

namespace {

// Agent path pieces are shown with underscores as spaces, so "code_reviewer" becomes "code
// reviewer".
std::string underscores_as_blanks(std::string_view piece) {
  std::string out(piece);
  for (char& ch : out) {
    if (ch == '_') ch = ' ';
  }
  return out;
}

// Takes the last non-empty piece, so "/a/b/" gives "b" and "/" gives an empty name.
std::string last_component(std::string_view path) {
  auto parts = path_pieces(path);
  return parts.empty() ? std::string() : std::string(parts.back());
}

// The repository root of a Git common directory: without a last component ".git".
std::string_view repository_root(std::string_view path) {
  std::string_view trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::size_t slash = trimmed.rfind('/');
  // A ".git" last component yields what precedes it: "/x/proj" for "/x/proj/.git/", or "/" for
  // "/.git". Any other path comes back untrimmed. The result is a view into `path`.
  if (slash != std::string_view::npos && trimmed.substr(slash + 1) == ".git") return trimmed.substr(0, slash == 0 ? 1 : slash);
  return path;
}

std::string abbreviate_home(std::string_view path, std::string_view home) {
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // Trailing slashes are dropped first, so "/Users/a/" and "/Users/a" match alike; an empty or
  // root home abbreviates nothing.
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  // The home must be followed by a '/': with home "/Users/a", "/Users/a/src" becomes "~/src" but
  // "/Users/ab" is kept as it is.
  if (path.size() > home.size() && path.substr(0, home.size()) == home && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

// Code points of well-formed UTF-8 (the reader repairs lines before reading them).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  for (char32_t cp : q.toUcs4()) out.push_back(cp);
  return out;
}

bool is_hex_digit(char32_t cp) {
  // Accepts ASCII hex digits in either case, plus three code point ranges above 0xFF00 that
  // RevisionInfo::is_valid accepts as well.
  return (cp >= U'0' && cp <= U'9') || (cp >= U'a' && cp <= U'f') || (cp >= U'A' && cp <= U'F') ||
         (cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF26) || (cp >= 0xFF41 && cp <= 0xFF46);
}

std::string prefix_code_points(std::string_view text, std::size_t count) {
  QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QList<uint> ucs = q.toUcs4();
  // Text of at most `count` code points comes back unchanged. Longer text is cut on a code point
  // boundary, so "0123456789" with 8 gives "01234567".
  if (static_cast<std::size_t>(ucs.size()) <= count) return std::string(text);
  ucs.resize(static_cast<qsizetype>(count));
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), ucs.size()).toStdString();
}

}  // namespace

std::vector<std::string_view> path_pieces(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The `<=` lets the piece after the last '/' be taken. Consecutive or edge slashes yield no
  // pieces, and an empty path yields none at all.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string_view chat_icon_asset_name(AgentSource source) {
  return source == AgentSource::codex ? "CodexMuted" : "ClaudeCodeMuted";
}

std::string_view name_of(AgentSource source) { return source == AgentSource::codex ? "Codex" : "Claude Code"; }

ProjectInfo ProjectInfo::github(std::string user, std::string repo) {
  // The factories build by index because LocalPath and None each fill two alternatives; the index
  // order must match Kind, since kind() casts index().
  return ProjectInfo(std::in_place_index<0>, project_data::Github{std::move(user), std::move(repo)});
}
ProjectInfo ProjectInfo::remote(std::string host, std::string path) {
  return ProjectInfo(std::in_place_index<1>, project_data::Remote{std::move(host), std::move(path)});
}
ProjectInfo ProjectInfo::local_repository(std::string path) {
  return ProjectInfo(std::in_place_index<2>, project_data::LocalPath{std::move(path)});
}
ProjectInfo ProjectInfo::local_directory(std::string path) {
  return ProjectInfo(std::in_place_index<3>, project_data::LocalPath{std::move(path)});
}
ProjectInfo ProjectInfo::standalone() { return ProjectInfo(std::in_place_index<4>); }
ProjectInfo ProjectInfo::unavailable() { return ProjectInfo(std::in_place_index<5>); }

bool ProjectInfo::is_valid() const {
  switch (kind()) {
    case Kind::github: {
      const auto& g = std::get<0>(*this);
      // User and repo must be non-empty and free of '/', since id() and display_name() join them
      // with one.
      return !g.user.empty() && !g.repo.empty() && g.user.find('/') == std::string::npos &&
             g.repo.find('/') == std::string::npos;
    }
    case Kind::remote: {
      const auto& r = std::get<1>(*this);
      return !r.host.empty() && !r.path.empty() && r.host.find('/') == std::string::npos;
    }
    case Kind::local_repository:
    case Kind::local_directory: {
      const std::string& path = kind() == Kind::local_repository ? std::get<2>(*this).path : std::get<3>(*this).path;
      return !path.empty() && path.front() == '/' && path != "/";
    }
    case Kind::standalone:
    case Kind::unavailable: return true;
  }
  return false;
}

std::optional<std::string_view> ui_check(const ProjectInfo& project) {
  if (project.is_valid()) return std::nullopt;
  return "Project fields must not be empty";
}

std::string ProjectInfo::id() const {
  switch (kind()) {
    // The prefixes keep a local_repository and a local_directory of the same path apart:
    // "repository:/p" against "directory:/p".
    case Kind::github: return "github:" + std::get<0>(*this).user + "/" + std::get<0>(*this).repo;
    case Kind::remote: return "remote:" + std::get<1>(*this).host + "/" + std::get<1>(*this).path;
    case Kind::local_repository: return "repository:" + std::get<2>(*this).path;
    case Kind::local_directory: return "directory:" + std::get<3>(*this).path;
    case Kind::standalone: return "standalone";
    case Kind::unavailable: return "unavailable";
  }
  return {};
}

std::string ProjectInfo::display_name() const {
  switch (kind()) {
    case Kind::github: return std::get<0>(*this).user + "/" + std::get<0>(*this).repo;
    case Kind::remote: return std::get<1>(*this).host + "/" + std::get<1>(*this).path;
    // A repository stored as its ".git" directory is named after the folder holding it, so
    // "/x/proj/.git" shows as "proj".
    case Kind::local_repository: return last_component(repository_root(std::get<2>(*this).path));
    case Kind::local_directory: return last_component(std::get<3>(*this).path);
    case Kind::standalone: return "Local chat";
    case Kind::unavailable: return "Project unavailable";
  }
  return {};
}

std::string ProjectInfo::detail_name(std::string_view home) const {
  switch (kind()) {
    // Local kinds show the whole path with home abbreviated, the repository kind without its
    // ".git": "/Users/a/proj/.git" with home "/Users/a" gives "~/proj".
    case Kind::local_repository: return abbreviate_home(repository_root(std::get<2>(*this).path), home);
    case Kind::local_directory: return abbreviate_home(std::get<3>(*this).path, home);
    default: return display_name();
  }
}

std::string ProjectInfo::detail_name() const { return detail_name(QDir::homePath().toStdString()); }

std::optional<std::string> ProjectInfo::context_system_image() const {
  if (kind() == Kind::standalone) return "bubble.left.and.bubble.right";
  return std::nullopt;
}

RevisionInfo RevisionInfo::git(std::optional<std::string> branch, std::string commit) {
  return RevisionInfo(std::in_place_index<0>, project_data::Git{std::move(branch), std::move(commit)});
}
RevisionInfo RevisionInfo::unavailable() { return RevisionInfo(std::in_place_index<1>); }

bool RevisionInfo::is_valid() const {
  const auto* git = std::get_if<0>(this);
  if (git == nullptr) return true;
  // An absent branch is allowed, and context_name() then shows the head as detached; a branch that
  // is present must not be blank.
  if (git->branch && common::is_blank(*git->branch)) return false;
  std::vector<char32_t> commit = code_points(git->commit);
  // Length is counted in code points, not bytes: "abc1234" passes, "abc123" is one short, and a
  // single non-hex code point fails the commit.
  if (commit.size() < 7) return false;
  for (char32_t cp : commit) {
    if (!is_hex_digit(cp)) return false;
  }
  return true;
}

std::optional<std::string_view> ui_check(const RevisionInfo& revision) {
  if (revision.is_valid()) return std::nullopt;
  return "Revision fields are invalid";
}

std::optional<std::string> RevisionInfo::context_name() const {
  const auto* git = std::get_if<0>(this);
  if (git == nullptr) return std::nullopt;
  if (git->branch) return *git->branch;
  // With no branch, a commit "0123456789abcdef" gives "Detached · 01234567".
  return "Detached \u00b7 " + prefix_code_points(git->commit, 8);
}

std::optional<std::string> RevisionInfo::commit_hash() const {
  const auto* git = std::get_if<0>(this);
  if (git == nullptr) return std::nullopt;
  return git->commit;
}

std::optional<std::string> Chat::parent_chat_id() const {
  // Returns none both for a chat that is not a sub-agent and for a sub-agent whose field is
  // absent; agent_nickname() below reads the same way.
  return subagent ? subagent->parent_chat_id : std::nullopt;
}

std::optional<std::string> Chat::agent_nickname() const {
  return subagent ? subagent->agent_nickname : std::nullopt;
}

std::string Chat::visible_title() const {
  if (!subagent || !subagent->agent_path) return title;
  auto parts = path_pieces(*subagent->agent_path);
  if (parts.empty()) return title;
  // The last piece is never empty, because path_pieces drops empty pieces, so at(0) below always
  // has a character.
  QString last = QString::fromStdString(underscores_as_blanks(parts.back()));
  // The full upper-case mapping of the first character alone ("ß" becomes "SS").
  qsizetype first = last.at(0).isHighSurrogate() && last.size() > 1 ? 2 : 1;
  // The first character is one UTF-16 unit, or two for a surrogate pair, so "root/code_reviewer"
  // shows as "Code reviewer".
  return (last.left(first).toUpper() + last.mid(first)).toStdString();
}

std::optional<std::string> Chat::relative_agent_path() const {
  if (!subagent || !subagent->agent_path) return std::nullopt;
  auto parts = path_pieces(*subagent->agent_path);
  std::size_t start = 0;
  while (start < parts.size() && parts[start] == "root") ++start;
  // Leading "root" pieces are skipped, and a path made only of "root" pieces, or with no pieces,
  // has no relative path.
  if (start == parts.size()) return std::nullopt;
  std::string out;
  for (std::size_t i = start; i < parts.size(); ++i) {
    // For example, "root/planner/code_reviewer" reads "planner › code reviewer".
    if (i > start) out += " \u203a ";
    out += underscores_as_blanks(parts[i]);
  }
  return out;
}

std::string Chat::storage_status(bool including_online_copy) const {
  std::string out = local ? "On this computer" : "Not on this computer";
  // Gives, for example, "On this computer · Not uploaded"; without the online copy only the first
  // part is returned.
  if (including_online_copy) out += uploaded ? " \u00b7 Uploaded" : " \u00b7 Not uploaded";
  return out;
}

std::optional<ArchiveStatus> Chat::visible_archive_status() const {
  if (source != AgentSource::codex) return std::nullopt;
  // Only codex chats show an archive status, and unsupported is shown as unknown, so the label
  // below has three possible texts.
  return archive_status == ArchiveStatus::unsupported ? ArchiveStatus::unknown : archive_status;
}

std::optional<std::string> Chat::archive_status_label() const {
  auto status = visible_archive_status();
  if (!status) return std::nullopt;
  switch (*status) {
    case ArchiveStatus::active: return "Active in Codex";
    case ArchiveStatus::archived: return "Archived in Codex";
    default: return "Archive status unknown in Codex";
  }
}

std::string Chat::accessibility_summary(bool including_online_copy) const {
  std::string out = visible_title();
  auto add = [&](std::string_view part) {
    out += ", ";
    out += part;
  };
  // Parts follow the title in a fixed order, each after ", ", and the sub-agent marker, nickname
  // and archive label are left out when absent.
  if (is_subagent()) add("Sub-agent");
  if (auto nickname = agent_nickname()) add(*nickname);
  add(name_of(source));
  add(project.display_name());
  add(storage_status(including_online_copy));
  if (auto label = archive_status_label()) add(*label);
  return out;
}

}  // namespace norvane::ui
