#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/json/value.h"
#include "common/result.h"

namespace norvane::desktop {

namespace codec = common::codec;

// Which local chat files a cleanup considers, by the age of their last observed modification.
enum class CleanupScope : std::uint8_t { thirty_days, ninety_days, all };
inline constexpr std::array<std::string_view, 3> kCleanupScopeNames{"thirty_days", "ninety_days", "all"};

// Least age in seconds a file must have under `scope` (0 for all).
std::uint64_t minimum_age_seconds(CleanupScope scope);

enum class CleanupState : std::uint8_t { idle, checking, removing, ready, completed, failed };
inline constexpr std::array<std::string_view, 6> kCleanupStateNames{"idle",  "checking",  "removing",
                                                                   "ready", "completed", "failed"};

// The progress and outcome of a cleanup preview and removal. `files` and `bytes` belong to
// removing, ready and completed; `error` to failed. Equality ignores fields the state lacks.
struct CleanupUpdate {
  CleanupState state = CleanupState::idle;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  std::string error;

  static CleanupUpdate idle() { return {}; }
  static CleanupUpdate checking() { return make(CleanupState::checking, 0, 0, {}); }
  static CleanupUpdate removing(std::uint64_t files, std::uint64_t bytes) { return make(CleanupState::removing, files, bytes, {}); }
  static CleanupUpdate ready(std::uint64_t files, std::uint64_t bytes) { return make(CleanupState::ready, files, bytes, {}); }
  static CleanupUpdate completed(std::uint64_t files, std::uint64_t bytes) { return make(CleanupState::completed, files, bytes, {}); }
  static CleanupUpdate failed(std::string error) { return make(CleanupState::failed, 0, 0, std::move(error)); }
  static CleanupUpdate make(CleanupState state, std::uint64_t files, std::uint64_t bytes, std::string error) {
    CleanupUpdate update;
    update.state = state;
    update.files = files;
    update.bytes = bytes;
    update.error = std::move(error);
    return update;
  }

  friend bool operator==(const CleanupUpdate& a, const CleanupUpdate& b);
};

constexpr auto codec_schema(codec::Type<CleanupScope>) { return codec::strings<CleanupScope>(kCleanupScopeNames); }
constexpr auto codec_schema(codec::Type<CleanupState>) { return codec::strings<CleanupState>(kCleanupStateNames); }

// The state selects the fields beside it: 0 none, 1 the counts, 2 the error.
std::size_t cleanup_table(CleanupState state);

constexpr auto codec_schema(codec::Type<CleanupUpdate>) {
  using U = CleanupUpdate;
  return codec::selected<U>("internally tagged enum CleanupUpdate", "kind", &U::state, cleanup_table,
                            codec::fields<U>(),
                            codec::fields<U>(codec::required("files", &U::files), codec::required("bytes", &U::bytes)),
                            codec::fields<U>(codec::required("error", &U::error)));
}

std::string_view to_string(CleanupScope value);
std::string_view to_string(CleanupState value);

void append_json(std::string& out, CleanupScope value);
void append_json(std::string& out, const CleanupUpdate& update);

// The same reader serves the snapshot's scope and the scope of a cleanup preview command.
Result<CleanupScope> read_cleanup_scope(const common::json::Value& value);
Result<CleanupUpdate> read_cleanup_update(const common::json::Value& value);

}  // namespace norvane::desktop
