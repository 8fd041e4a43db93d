// A preloaded library that makes one chosen file-system call fail or kill the process, so tests
// can check that no chat file is lost whatever point an operation stops at.
//
// FAULT_AT=<call>:<n>:<action> acts at the n-th call (1-based) of that kind in this process:
// call is write, fsync, rename, link or unlink (unlink and unlinkat count together, as do
// rename, renameat and renameat2); action is kill (SIGKILL), enospc or eio. When it acts, it
// first creates the file named by FAULT_FIRED, so the test knows the point was reached. With
// FAULT_NO_RENAME2 set, renameat2 with flags answers EINVAL, as on file systems without it (NFS,
// eCryptfs, some FUSE). A planned fault is this process's own: its variables are removed from the
// environment at start, so child processes run unharmed. Without one, FAULT_NO_RENAME2 stays for
// the children, as they share the file system.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

enum action { act_none, act_kill, act_enospc, act_eio };

static char fault_call[16];
static long fault_at;
static enum action fault_action = act_none;
static char fired_path[4096];
static atomic_long counts[5];
static int no_rename2;
static const char* const kCalls[5] = {"write", "fsync", "rename", "link", "unlink"};

__attribute__((constructor)) static void read_plan(void) {
  const char* plan = getenv("FAULT_AT");
  const char* fired = getenv("FAULT_FIRED");
  if (fired) snprintf(fired_path, sizeof fired_path, "%s", fired);
  if (plan) {
    char action[16] = {0};
    if (sscanf(plan, "%15[^:]:%ld:%15s", fault_call, &fault_at, action) == 3) {
      if (strcmp(action, "kill") == 0) fault_action = act_kill;
      if (strcmp(action, "enospc") == 0) fault_action = act_enospc;
      if (strcmp(action, "eio") == 0) fault_action = act_eio;
    }
  }
  no_rename2 = getenv("FAULT_NO_RENAME2") != NULL;
  if (!plan) return;
  unsetenv("FAULT_NO_RENAME2");
  unsetenv("FAULT_AT");
  unsetenv("FAULT_FIRED");
  unsetenv("LD_PRELOAD");
}

// Whether this call fails; kills the process when the plan says so.
static int strike(int call) {
  long n = atomic_fetch_add(&counts[call], 1) + 1;
  if (fault_action == act_none || n != fault_at || strcmp(fault_call, kCalls[call]) != 0) return 0;
  if (fired_path[0]) {
    int fd = (int)syscall(SYS_openat, AT_FDCWD, fired_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) syscall(SYS_close, fd);
  }
  if (fault_action == act_kill) {
    syscall(SYS_kill, getpid(), SIGKILL);
  }
  errno = fault_action == act_enospc ? ENOSPC : EIO;
  return 1;
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

ssize_t write(int fd, const void* buffer, size_t size) {
  if (strike(0)) return -1;
  return NEXT(write)(fd, buffer, size);
}
int fsync(int fd) {
  if (strike(1)) return -1;
  return NEXT(fsync)(fd);
}
int rename(const char* from, const char* to) {
  if (strike(2)) return -1;
  return NEXT(rename)(from, to);
}
int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  if (strike(2)) return -1;
  return NEXT(renameat)(from_dir, from, to_dir, to);
}
int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  if (strike(2)) return -1;
  if (no_rename2 && flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return NEXT(renameat2)(from_dir, from, to_dir, to, flags);
}
int link(const char* from, const char* to) {
  if (strike(3)) return -1;
  return NEXT(link)(from, to);
}
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if (strike(3)) return -1;
  return NEXT(linkat)(from_dir, from, to_dir, to, flags);
}
int unlink(const char* path) {
  if (strike(4)) return -1;
  return NEXT(unlink)(path);
}
int unlinkat(int dir, const char* path, int flags) {
  if (strike(4)) return -1;
  return NEXT(unlinkat)(dir, path, flags);
}
