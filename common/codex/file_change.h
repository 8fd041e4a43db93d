/*
 * Models the change made to one file of a FileChange thread item as a variant of add, delete and
 * update records. Each record has its own open table, and the tagged table picks one by the "type"
 * key through a tag list in alternative order.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/codec/codec.h"

// The change made to one file by a `FileChange` thread item, which holds them by path.
namespace norvane::common::codex {

namespace file_change {

struct Add {
  std::string content;
  friend bool operator==(const Add&, const Add&) = default;
};
constexpr auto codec_schema(codec::Type<Add>) {
  // Open: a key this table does not declare is passed over while reading, so such a change still
  // reads but fails the round trip.
  return codec::record<Add>("struct variant FileChange::Add", codec::open, codec::required("content", &Add::content));
}

struct Delete {
  std::string content;
  friend bool operator==(const Delete&, const Delete&) = default;
};
constexpr auto codec_schema(codec::Type<Delete>) {
  return codec::record<Delete>("struct variant FileChange::Delete", codec::open,
                               codec::required("content", &Delete::content));
}

struct Update {
  std::string unified_diff;
  // The new path when the file was moved.
  std::optional<std::string> move_path;
  friend bool operator==(const Update&, const Update&) = default;
};
constexpr auto codec_schema(codec::Type<Update>) {
  // Only the diff is required; move_path goes through null_when_none, not omitted_when_none, so
  // its none value is written differently from the optional keys of closed records.
  return codec::record<Update>("struct variant FileChange::Update", codec::open,
                               codec::required("unified_diff", &Update::unified_diff),
                               codec::null_when_none("move_path", &Update::move_path));
}

}  // namespace file_change

struct FileChange : std::variant<file_change::Add, file_change::Delete, file_change::Update> {
  using variant::variant;
  using Add = file_change::Add;
  using Delete = file_change::Delete;
  using Update = file_change::Update;
};
constexpr auto codec_schema(codec::Type<FileChange>) {
  // The i-th tag names the i-th alternative, so reordering the tags or the variant's types changes
  // which record a line reads into.
  return codec::tagged<FileChange>("FileChange", "type", {"add", "delete", "update"});
}

}  // namespace norvane::common::codex
