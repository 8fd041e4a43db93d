#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/result.h"

// Where the service keeps its files, decided once by the parent and handed to the worker.
namespace norvane::macos {

namespace codec = common::codec;

struct Paths {
  std::filesystem::path home;  // the user's home, or --home; always absolute
  std::filesystem::path state;  // <state directory>/state.json
  std::filesystem::path log;    // <state directory>/norvane.log
  std::filesystem::path bundled_skills;
  bool manage_mcp = true;  // false with --ephemeral: agent configurations stay untouched
  // Absolute directories joined by ":", as raw bytes.
  std::string agent_path;

  // The directory holding `state` and `log`.
  std::filesystem::path state_directory() const { return state.parent_path(); }

  friend bool operator==(const Paths&, const Paths&) = default;
};

// A path as a JSON string. Its bytes are written as they are, so a path must be checked for UTF-8
// before writing (`check_utf8_path`).
struct PathCodec {
  static Status read(const common::json::Value& v, std::filesystem::path& out, codec::Context);
  static common::json::Value write(const std::filesystem::path& p);
  static bool matches(const std::filesystem::path& p, const common::json::Value& v);
};

// Raw bytes of an operating-system string, kept exact whatever they hold: {"Unix":[47,98,...]}.
struct OsStringCodec {
  static Status read(const common::json::Value& v, std::string& out, codec::Context);
  static common::json::Value write(const std::string& bytes);
  static bool matches(const std::string& bytes, const common::json::Value& v);
};

constexpr auto codec_schema(codec::Type<Paths>) {
  return codec::record<Paths>("struct Paths", codec::closed, codec::required<PathCodec>("home", &Paths::home),
                              codec::required<PathCodec>("state", &Paths::state),
                              codec::required<PathCodec>("log", &Paths::log),
                              codec::required<PathCodec>("bundled_skills", &Paths::bundled_skills),
                              codec::required("manage_mcp", &Paths::manage_mcp),
                              codec::required<OsStringCodec>("agent_path", &Paths::agent_path));
}

// "path contains invalid UTF-8 characters" for a path JSON cannot carry.
Status check_utf8_path(const std::filesystem::path& path);

// Fails on one of the four paths that is not UTF-8, which JSON cannot carry.
Status check_writable(const Paths& paths);

// Compact JSON of `paths`; fails as `check_writable`.
Status append_json(std::string& out, const Paths& paths);

}  // namespace norvane::macos
