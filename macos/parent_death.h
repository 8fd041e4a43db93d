#pragma once

#include <string>
#include <vector>

// The worker ends when its parent dies. Killed outright, the parent can stop nothing, and the
// worker would be left serving agents and holding the engine for nobody.
namespace norvane::macos {

// The variable through which the parent tells the worker its process id, recorded before the
// worker is started.
inline constexpr const char* kParentPidVariable = "NORVANE_PARENT_PID";

// The environment a worker of this process starts with: ours, with our process id added.
std::vector<std::string> worker_environment();

// Run first in the worker, before any thread is started: asks for SIGINT when the parent dies,
// then checks that the parent named in the environment is still the parent (it may have died
// before the request was made). False when it has died. The variable is removed, so that the
// worker's own children never see it. Without the variable only the signal is asked for.
bool end_with_parent();

}  // namespace norvane::macos
