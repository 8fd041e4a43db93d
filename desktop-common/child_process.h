#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace norvane::desktop {

// How a child ended: an exit code or a signal.
struct ExitStatus {
  int raw = 0;  // as waitpid reports it

  bool success() const;
  // "exit status: 0", "signal: 9 (SIGKILL)".
  std::string text() const;
};

// A spawned child process, addressed through a pidfd where the system has them, so a signal can
// never reach another process that reused the id. Dropping it neither kills nor reaps the child.
// (Kept small until the shared process helper lands.)
class ChildProcess {
 public:
  struct Stdio {
    int input = -1;  // descriptors duplicated onto 0, 1 and 2; -1 keeps the parent's
    int output = -1;
    int error = -1;
  };

  // Spawns `executable` with `arguments` and exactly `environment` ("KEY=value" entries); no other
  // descriptor of the parent is inherited.
  static Result<ChildProcess> spawn(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& environment, Stdio stdio);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_; }

  // The exit status once the child has ended (it is reaped then), nothing while it runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Waits for the child to end.
  Result<ExitStatus> wait();
  // Delivers a signal unless the child has been reaped.
  Status signal(int signal_number);

 private:
  ChildProcess(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

  pid_t pid_ = -1;
  int pidfd_ = -1;
  std::optional<ExitStatus> status_;
};

// Delivers a signal through a pidfd (or, without one, to the process id).
bool send_signal(pid_t pid, int pidfd, int signal_number);

// A duplicate of a pidfd, or -1.
int open_pidfd(pid_t pid);

}  // namespace norvane::desktop
