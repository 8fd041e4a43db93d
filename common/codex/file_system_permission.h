#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/codec/codec.h"

// File-system permissions of a permission profile and of a turn's sandbox policy. Their "type"
// and "kind" keys are ordinary text: any value is kept, and none of them selects other keys.
namespace norvane::common::codex {

struct FileSystemPath {
  std::string type;
  std::optional<std::string> path;
  std::optional<json::Value> value;  // held unchanged; absent and null both read as none

  friend bool operator==(const FileSystemPath&, const FileSystemPath&) = default;
};

constexpr auto codec_schema(codec::Type<FileSystemPath>) {
  using R = FileSystemPath;
  return codec::record<R>("struct FileSystemPath", codec::closed,
                          codec::required("type", &R::type),
                          codec::omitted_when_none("path", &R::path),
                          codec::omitted_when_none("value", &R::value));
}

struct FileSystemEntry {
  FileSystemPath path;
  std::string access;
  std::optional<std::string> missing_path_behavior;

  friend bool operator==(const FileSystemEntry&, const FileSystemEntry&) = default;
};

constexpr auto codec_schema(codec::Type<FileSystemEntry>) {
  using R = FileSystemEntry;
  return codec::record<R>("struct FileSystemEntry", codec::closed,
                          codec::required("path", &R::path),
                          codec::required("access", &R::access),
                          codec::omitted_when_none("missing_path_behavior", &R::missing_path_behavior));
}

struct FileSystemPermission {
  std::string type;
  std::vector<FileSystemEntry> entries;

  friend bool operator==(const FileSystemPermission&, const FileSystemPermission&) = default;
};

constexpr auto codec_schema(codec::Type<FileSystemPermission>) {
  using R = FileSystemPermission;
  return codec::record<R>("struct FileSystemPermission", codec::closed,
                          codec::required("type", &R::type),
                          codec::required("entries", &R::entries));
}

// The same shape as FileSystemPermission, under "kind" instead of "type".
struct FileSystemSandboxPolicy {
  std::string kind;
  std::vector<FileSystemEntry> entries;

  friend bool operator==(const FileSystemSandboxPolicy&, const FileSystemSandboxPolicy&) = default;
};

constexpr auto codec_schema(codec::Type<FileSystemSandboxPolicy>) {
  using R = FileSystemSandboxPolicy;
  return codec::record<R>("struct FileSystemSandboxPolicy", codec::closed,
                          codec::required("kind", &R::kind),
                          codec::required("entries", &R::entries));
}

}  // namespace norvane::common::codex
