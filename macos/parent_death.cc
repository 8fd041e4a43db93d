#include "macos/parent_death.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace norvane::macos {

std::vector<std::string> worker_environment() {
  const std::string prefix = std::string(kParentPidVariable) + "=";
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) env.emplace_back(*entry);
  }
  env.push_back(prefix + std::to_string(::getpid()));
  return env;
}

bool end_with_parent() {
  const char* recorded = std::getenv(kParentPidVariable);
  const std::string parent = recorded != nullptr ? recorded : "";
  ::unsetenv(kParentPidVariable);
  // SIGINT is what the worker stops gracefully on (MCP first, then the engine); until that is
  // watched, its default action ends the worker all the same.
  ::prctl(PR_SET_PDEATHSIG, SIGINT);
  // Checked only after the request: a parent that dies from here on sends the signal.
  return parent.empty() || parent == std::to_string(::getppid());
}

}  // namespace norvane::macos
