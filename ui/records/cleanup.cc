/*
 * Builds CleanupState values by alternative index and reads their counts and failure text back
 * out. Counts fills three alternatives and None fills two, so construction goes by index and
 * counts are found by visiting; only Failure, which appears once, is looked up by type.
 */
#include "ui/records/cleanup.h"

#include "ui/records/formatting.h"

namespace norvane::ui {

CleanupState CleanupState::of(Kind kind, std::int64_t files, std::uint64_t bytes) {
  switch (kind) {
    case Kind::idle: return CleanupState(std::in_place_index<0>);
    case Kind::checking: return CleanupState(std::in_place_index<1>);
    // Only removing, ready and completed keep files and bytes; the other kinds drop them.
    case Kind::removing: return CleanupState(std::in_place_index<2>, cleanup_data::Counts{files, bytes});
    case Kind::ready: return CleanupState(std::in_place_index<3>, cleanup_data::Counts{files, bytes});
    case Kind::completed: return CleanupState(std::in_place_index<4>, cleanup_data::Counts{files, bytes});
    // Through of(), the failed kind carries a Failure with a default error text; failed(error)
    // sets the text.
    case Kind::failed: return CleanupState(std::in_place_index<5>);
  }
  return {};
}

CleanupState CleanupState::failed(std::string error) {
  return CleanupState(std::in_place_index<5>, cleanup_data::Failure{std::move(error)});
}

namespace {

// Counts is the data of three kinds, so it is found by visiting rather than by type.
const cleanup_data::Counts* counts_of(const CleanupState& state) {
  return std::visit(
      [](const auto& data) -> const cleanup_data::Counts* {
        if constexpr (std::is_same_v<std::decay_t<decltype(data)>, cleanup_data::Counts>) return &data;
        return nullptr;
      },
      static_cast<const CleanupState::variant&>(state));
}

}  // namespace

std::int64_t CleanupState::files() const {
  const auto* counts = counts_of(*this);
  // Kinds without counts read as zero files and zero bytes.
  return counts != nullptr ? counts->files : 0;
}

std::uint64_t CleanupState::bytes() const {
  const auto* counts = counts_of(*this);
  return counts != nullptr ? counts->bytes : 0;
}

std::string CleanupState::formatted_size() const { return format_bytes(bytes(), ByteStyle::file); }

std::optional<std::string> CleanupState::diagnostic() const {
  if (const auto* failure = std::get_if<cleanup_data::Failure>(this)) return failure->error;
  return std::nullopt;
}

std::string_view label(CleanupScope scope) {
  switch (scope) {
    case CleanupScope::thirty_days: return "30 days";
    case CleanupScope::ninety_days: return "90 days";
    // The all scope is labelled "None"; the empty text below follows only a value outside the
    // enumerators.
    case CleanupScope::all: return "None";
  }
  return "";
}

}  // namespace norvane::ui
