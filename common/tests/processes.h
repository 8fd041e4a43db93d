#pragma once

// What tests that start real programs see of the processes on the machine, from /proc.
#include <signal.h>
#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <cstddef>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace norvane::testing {

struct ProcessInfo {
  pid_t pid;
  pid_t parent;
  std::string name;
};

// Every live process (zombies left out).
inline std::vector<ProcessInfo> processes() {
  std::vector<ProcessInfo> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process that exits while its file is read makes the read fail (ESRCH): it is gone.
    std::string stat;
    try {
      std::ifstream in(entry.path() / "stat");
      stat.assign(std::istreambuf_iterator<char>(in), {});
    } catch (const std::ios_base::failure&) {
      continue;
    }
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.size() < close + 2) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (state != 'Z') found.push_back({std::stoi(pid), parent, stat.substr(open + 1, close - open - 1)});
  }
  return found;
}

// The live children of `parent` whose command is `name`.
inline std::vector<pid_t> children_named(pid_t parent, const std::string& name) {
  std::vector<pid_t> found;
  for (const ProcessInfo& p : processes()) {
    if (p.parent == parent && p.name == name) found.push_back(p.pid);
  }
  return found;
}

// Whether `pid` runs (a zombie does not).
inline bool running(pid_t pid) {
  for (const ProcessInfo& p : processes()) {
    if (p.pid == pid) return true;
  }
  return false;
}

// The live descendants of `root`, children first.
inline std::vector<pid_t> descendants(pid_t root) {
  std::vector<ProcessInfo> all = processes();
  std::vector<pid_t> found = {root};
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (const ProcessInfo& p : all) {
      if (p.parent == found[i]) found.push_back(p.pid);
    }
  }
  found.erase(found.begin());
  return found;
}

// How many descriptors this process has open.
inline std::size_t open_descriptors() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// How many threads this process runs (a thread that has returned is gone from the count, joined or
// not).
inline std::size_t thread_count() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator{}));
}

// How many of this process's memory maps are of files whose path starts with `prefix` and ends
// with `suffix`.
inline std::size_t mapped_files(const std::string& prefix, const std::string& suffix) {
  std::ifstream maps("/proc/self/maps");
  std::size_t count = 0;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos || line.size() - path < prefix.size() + suffix.size()) continue;
    if (line.compare(path, prefix.size(), prefix) == 0 && line.ends_with(suffix)) ++count;
  }
  return count;
}

// Kills every descendant of `root`, so a failed run leaves nothing behind (a child may have a
// process group of its own).
inline void kill_descendants(pid_t root) {
  if (root <= 0) return;
  for (pid_t pid : descendants(root)) ::kill(pid, SIGKILL);
}

}  // namespace norvane::testing
