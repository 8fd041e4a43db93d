/*
 * Declares the cleanup state the snapshot reports, a variant tagged by kind, together with the
 * counts and failure data its alternatives carry and the three cleanup scopes with their labels.
 * Kind must follow the alternative order, because kind() casts index() and the codec lists its tag
 * names in that same order.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/codec/codec.h"

// The cleanup review and removal as the snapshot reports them.
namespace norvane::ui {

namespace c = common::codec;

namespace cleanup_data {
struct None {
  friend bool operator==(const None&, const None&) = default;
};
struct Counts {
  // files is signed while bytes is unsigned; both default to zero.
  std::int64_t files = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const Counts&, const Counts&) = default;
};
struct Failure {
  std::string error;
  friend bool operator==(const Failure&, const Failure&) = default;
};
constexpr auto codec_schema(c::Type<None>) { return c::record<None>("None", c::open); }
constexpr auto codec_schema(c::Type<Counts>) {
  return c::record<Counts>("Counts", c::open, c::required("files", &Counts::files), c::required("bytes", &Counts::bytes));
}
constexpr auto codec_schema(c::Type<Failure>) {
  return c::record<Failure>("Failure", c::open, c::required("error", &Failure::error));
}
}  // namespace cleanup_data

struct CleanupState : std::variant<cleanup_data::None, cleanup_data::None, cleanup_data::Counts,
                                   cleanup_data::Counts, cleanup_data::Counts, cleanup_data::Failure> {
  using variant::variant;
  // Default construction gives the first alternative, so a new state is idle.
  CleanupState() = default;
  // idle and checking carry None; removing, ready and completed carry Counts; failed carries
  // Failure.
  enum class Kind : std::uint8_t { idle, checking, removing, ready, completed, failed };
  Kind kind() const { return static_cast<Kind>(index()); }

  static CleanupState of(Kind kind, std::int64_t files = 0, std::uint64_t bytes = 0);
  // Builds the failed kind with its error text.
  static CleanupState failed(std::string error);

  // The counts of removing, ready and completed; 0 for the other kinds.
  std::int64_t files() const;
  std::uint64_t bytes() const;
  std::string formatted_size() const;
  std::optional<std::string> diagnostic() const;
};
constexpr auto codec_schema(c::Type<CleanupState>) {
  return c::tagged<CleanupState>("CleanupState", "kind",
                                 {"idle", "checking", "removing", "ready", "completed", "failed"});
}

enum class CleanupScope : std::uint8_t { thirty_days, ninety_days, all };
constexpr auto codec_schema(c::Type<CleanupScope>) {
  return c::strings<CleanupScope>({"thirty_days", "ninety_days", "all"});
}
// Holds the three scopes in declaration order, for iteration.
inline constexpr std::array<CleanupScope, 3> kCleanupScopes{CleanupScope::thirty_days, CleanupScope::ninety_days,
                                                            CleanupScope::all};
std::string_view label(CleanupScope scope);  // "30 days", "90 days", "None"

}  // namespace norvane::ui
