// Preloaded into the service by the cleanup race test: the first `renameat2` or `unlinkat` of the
// name in NORVANE_GATE_NAME (the last component of the path it is given) waits until the test has
// acted. It announces itself by creating "<NORVANE_GATE_DIR>/reached" and goes on once
// "<NORVANE_GATE_DIR>/released" exists (for at most a minute). With NORVANE_GATE_NO_RENAME2 set,
// `renameat2` with flags then answers EINVAL, as on file systems without it (NFS, eCryptfs, some
// FUSE). Everything else passes straight through.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> used{false};

bool exists(const char* path) { return ::access(path, F_OK) == 0; }

void hold_if_gated(const char* path) {
  const char* name = ::getenv("NORVANE_GATE_NAME");
  const char* dir = ::getenv("NORVANE_GATE_DIR");
  if (name == nullptr || dir == nullptr || path == nullptr) return;
  const char* last = ::strrchr(path, '/');
  if (::strcmp(last ? last + 1 : path, name) != 0 || used.exchange(true)) return;
  char reached[4096], released[4096];
  ::snprintf(reached, sizeof reached, "%s/reached", dir);
  ::snprintf(released, sizeof released, "%s/released", dir);
  int fd = ::open(reached, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  const timespec tick{0, 10'000'000};
  for (int i = 0; i < 6000 && !exists(released); ++i) ::nanosleep(&tick, nullptr);
}

template <typename F>
F next(const char* symbol) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned int flags) {
  hold_if_gated(oldpath);
  if (flags != 0 && ::getenv("NORVANE_GATE_NO_RENAME2") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  static auto real = next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

extern "C" int unlinkat(int dirfd, const char* path, int flags) {
  hold_if_gated(path);
  static auto real = next<int (*)(int, const char*, int)>("unlinkat");
  return real(dirfd, path, flags);
}
