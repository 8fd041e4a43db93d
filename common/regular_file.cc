/*
 * Opens a path read-only and checks on the open descriptor, not the path, that it is a regular
 * file, closing it and returning an error otherwise. System failures keep their errno in the
 * generic category; a wrong kind gets its own category with one fixed message.
 */
#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace norvane {

namespace {

class RegularFileCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "regular file"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

std::error_code not_regular_file() {
  // One static category object, so every code returned here compares equal to every other.
  static const RegularFileCategory category;
  return std::error_code(1, category);
}

Result<int, std::error_code> open_regular_file(const std::string& path, int flags) {
  int fd;
  // Retried while a signal interrupts the open.
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Unexpected(std::error_code(errno, std::generic_category()));
  struct stat info {};
  std::error_code error;
  if (::fstat(fd, &info) != 0) {
    error = std::error_code(errno, std::generic_category());
  } else if (!S_ISREG(info.st_mode)) {
    error = not_regular_file();
  }
  if (error) {
    ::close(fd);
    return Unexpected(error);
  }
  // Reads of a regular file never wait anyway; the flag goes so that the descriptor reads as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace norvane
