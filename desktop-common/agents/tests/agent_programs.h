#pragma once

// The real agent programs `codex` and `claude`, pinned in desktop-common/tests/data/agent_clis and
// installed by scripts/install-mcp-clients.sh into a cache outside the build tree. They are
// optional: tests that need them skip without them.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/tests/test_data.h"
#include "desktop-common/agents/tests/fake_agents.h"

namespace norvane::desktop::testing {

// The lockfile, found from the test data directory of any module (<source>/<module>/tests/data).
inline std::filesystem::path lockfile() {
  return std::filesystem::path(NORVANE_TEST_DATA_DIR).parent_path().parent_path().parent_path() /
         "desktop-common/tests/data/agent_clis/package-lock.json";
}

// The installed programs' directory; empty when they are missing or stale.
inline std::filesystem::path installed_programs() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  std::filesystem::path root = cache != nullptr && *cache != '\0'
                                   ? std::filesystem::path(cache)
                                   : std::filesystem::path(std::getenv("HOME")) / ".cache";
  std::filesystem::path dir = root / "norvane" / "agent_clis";
  if (FakeAgents::read(dir / "installed.lock") != norvane::testing::read_whole_file(lockfile().string())) return {};
  return dir / "node_modules/.bin";
}

// Sets environment variables for the test's length (the agents read HOME, TMPDIR and CODEX_HOME
// from the environment they inherit).
class ScopedEnvironment {
 public:
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_)
      value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace norvane::desktop::testing
