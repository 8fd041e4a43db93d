/*
 * Works out everything the parent needs before it starts anything else: the home and state
 * directories, the search path handed to agent programs, the bundled skills directory, the two
 * ports and the online service URL. derive_startup runs the helpers one after another, and
 * NORVANE_TRY returns the first failure as the start-up error. Every outside read goes through the
 * injected Environment. Environment::of_process binds those reads to getenv, the password database
 * and the executable link.
 */
#include "macos/startup.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "common-api/whatwg_url.h"
#include "common/unicode.h"
#include "common/os_error.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;

// Sources are tried in order: --home, then a non-empty HOME, then the password database. An empty
// HOME counts as unset. The absolute-path check applies to whichever source won, so HOME="home"
// fails here instead of falling through.
Result<fs::path> home_directory(const Args& args, const Environment& env) {
  fs::path home;
  if (args.home) {
    home = *args.home;
  } else if (auto variable = env.variable("HOME"); variable && !variable->empty()) {
    home = *variable;
  } else if (auto user = env.user_home()) {
    home = *user;
  } else {
    return fail("could not find the current user's home directory");
  }
  if (!home.is_absolute()) return fail("--home must be an absolute path");
  return home;
}

// $XDG_DATA_HOME/norvane when that is absolute, else ~/.local/share/norvane; a test home given
// with --home keeps everything inside it.
fs::path state_directory(const Args& args, const fs::path& home, const Environment& env) {
  if (!args.home) {
    // A relative XDG_DATA_HOME is ignored: with XDG_DATA_HOME="data" and home /Users/u the result
    // is /Users/u/.local/share/norvane.
    if (auto xdg = env.variable("XDG_DATA_HOME"); xdg && fs::path(*xdg).is_absolute()) {
      return fs::path(*xdg) / "norvane";
    }
  }
  return home / ".local/share/norvane";
}

// The four fixed directories come first, then the PATH entries in their own order, with duplicates
// kept. For example, PATH="/usr/bin:/bin" and home /Users/u give
// "/opt/homebrew/bin:/usr/local/bin:/Users/u/.local/bin:/Users/u/.cargo/bin:/usr/bin:/bin".
Result<std::string> agent_search_path(const fs::path& home, const Environment& env) {
  std::optional<std::string> path = env.variable("PATH");
  if (!path) return fail("PATH is missing");
  if (path->empty()) return fail("PATH is empty");
  std::vector<std::string> entries{"/opt/homebrew/bin", "/usr/local/bin", (home / ".local/bin").native(),
                                   (home / ".cargo/bin").native()};
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = path->find(':', start);
    // Each colon ends an entry, so "a::b" or a trailing colon yields an empty entry, which the
    // absolute check below rejects.
    entries.push_back(path->substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  std::string joined;
  for (const std::string& entry : entries) {
    if (entry.empty() || entry[0] != '/') return fail("PATH entries must be absolute");
    // Only an entry built from the home directory can still hold the separator.
    if (entry.find(':') != std::string::npos) return fail("path segment contains separator `:`");
    if (!joined.empty()) joined.push_back(':');
    joined += entry;
  }
  return joined;
}

// An application bundle keeps its skills in Contents/Resources beside Contents/MacOS; otherwise
// they sit beside the executable.
Result<fs::path> bundled_skills(const Environment& env) {
  fs::path executable = NORVANE_TRY(env.executable());
  // A root path such as "/" is its own parent, so it counts as having no directory.
  if (!executable.has_parent_path() || executable.parent_path() == executable) {
    return fail("application executable has no parent directory");
  }
  fs::path directory = executable.parent_path();
  // For /X.app/Contents/MacOS/app this checks /X.app/Contents/Resources/norvane-skills. The
  // error_code overload turns a failed stat into "not a directory" instead of an exception.
  if (directory.has_parent_path() && directory.parent_path() != directory) {
    fs::path resources = directory.parent_path() / "Resources/norvane-skills";
    std::error_code ec;
    if (fs::is_directory(resources, ec)) return resources;
  }
  // The fallback is returned without checking that it exists.
  return directory / "norvane-skills";
}

// An unset variable gives the default. A set value must be UTF-8, non-blank, parseable and http or
// https with a non-empty host. The caller receives the string as given, not the parsed form.
Result<std::string> api_url(const Environment& env) {
  std::optional<std::string> value = env.variable("NORVANE_API_URL");
  if (!value) return std::string(kDefaultApiUrl);
  if (!common::is_valid_utf8(*value)) return fail("environment variable was not valid unicode");
  if (common::is_blank(*value)) return fail("NORVANE_API_URL is empty");
  auto url = common_api::parse_url(*value);
  if (!url) return Unexpected(Error("NORVANE_API_URL is malformed", url.error()));
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty()) {
    return fail("NORVANE_API_URL must be an HTTP(S) URL with a host");
  }
  return *value;
}

}  // namespace

Environment Environment::of_process() {
  Environment env;
  env.variable = [](std::string_view name) -> std::optional<std::string> {
    // getenv needs a NUL-terminated name, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  env.user_home = []() -> std::optional<std::string> {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when it has no limit, so 16384 bytes is used instead.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the entry did not fit, so the buffer doubles and the lookup repeats. Any other
    // error ends the loop with found left null, which yields none below.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
      buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') return std::nullopt;
    return std::string(found->pw_dir);
  };
  env.executable = []() -> Result<fs::path> {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    // The link's error code becomes an OS error instead of an empty path.
    if (ec) return Unexpected(os_error(ec.value()));
    return path;
  };
  return env;
}

Result<Startup> derive_startup(const Args& args, const Environment& env) {
  Startup out;
  // Home comes first because the state directory and the agent search path are both built from it.
  fs::path home = NORVANE_TRY(home_directory(args, env));
  fs::path state_dir = state_directory(args, home, env);
  std::string agent_path = NORVANE_TRY(agent_search_path(home, env));
  fs::path skills = NORVANE_TRY(bundled_skills(env));
  out.paths = Paths{home, state_dir / "state.json", state_dir / "norvane.log", skills, !args.ephemeral,
                    std::move(agent_path)};
  if (args.quickwit_binary) out.runtime.binary = fs::path(*args.quickwit_binary);
  // Defaults are applied before the clash check, so --mcp-port 17634 alone collides with the
  // default second port.
  out.runtime.mcp_port = args.mcp_port.value_or(kDefaultMcpPort);
  out.runtime.quickwit_port = args.quickwit_port.value_or(kDefaultQuickwitPort);
  if (out.runtime.mcp_port == out.runtime.quickwit_port) return fail("MCP and Quickwit need different ports");
  // The URL is checked after the paths and ports, so a path problem is reported ahead of a bad
  // NORVANE_API_URL.
  out.api_url = NORVANE_TRY(api_url(env));
  out.ephemeral = args.ephemeral;
  out.debug = args.debug;
  out.show_window = args.show_window;
  return out;
}

}  // namespace norvane::macos
