#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/codec/record.h"
#include "common/result.h"
#include "desktop-common/desktop_error.h"

namespace norvane::desktop {

struct LocalTrace;

// A chat file's size and modification time taken at one moment. A file is read or hashed only
// between two equal observations; the store compares them with what indexing and backup recorded.
struct FileObservation {
  std::uint64_t size = 0;
  std::uint64_t modified_seconds = 0;
  std::uint32_t modified_nanos = 0;  // below 1,000,000,000
  friend bool operator==(const FileObservation&, const FileObservation&) = default;

  // The file's state now; a time before 1970 cannot be observed.
  static Result<FileObservation, DesktopError> from_path(const std::filesystem::path& path);
  // The size and time discovery recorded, without touching the file.
  static Result<FileObservation, DesktopError> from_trace(const LocalTrace& trace);
};

constexpr auto codec_schema(common::codec::Type<FileObservation>) {
  namespace codec = common::codec;
  using O = FileObservation;
  return codec::record<O>("struct FileObservation", codec::closed, codec::required("size", &O::size),
                          codec::required("modified_seconds", &O::modified_seconds),
                          codec::required("modified_nanos", &O::modified_nanos));
}

inline constexpr std::string_view kPredates1970 = "file modification time predates 1970";

}  // namespace norvane::desktop
