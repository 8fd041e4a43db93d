#include "desktop-common/model/file_observation.h"

#include <sys/stat.h>

#include <cerrno>

#include "desktop-common/model/local_trace.h"

namespace norvane::desktop {

Result<FileObservation, DesktopError> FileObservation::from_path(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Unexpected(DesktopError::local_file(path, std::error_code(errno, std::generic_category())));
  }
  if (info.st_mtim.tv_sec < 0) return Unexpected(DesktopError::invalid_state(std::string(kPredates1970)));
  return FileObservation{static_cast<std::uint64_t>(info.st_size), static_cast<std::uint64_t>(info.st_mtim.tv_sec),
                         static_cast<std::uint32_t>(info.st_mtim.tv_nsec)};
}

Result<FileObservation, DesktopError> FileObservation::from_trace(const LocalTrace& trace) {
  if (trace.modified.seconds < 0) return Unexpected(DesktopError::invalid_state(std::string(kPredates1970)));
  return FileObservation{trace.size, static_cast<std::uint64_t>(trace.modified.seconds), trace.modified.nanos};
}

}  // namespace norvane::desktop
