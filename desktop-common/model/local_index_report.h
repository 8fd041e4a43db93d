#pragma once

#include <cstdint>
#include <optional>

#include "common/codec/record.h"
#include "desktop-common/model/file_observation.h"

namespace norvane::desktop {

// What indexing did for one chat, or (summed) for a list of chats.
struct LocalIndexReport {
  std::optional<FileObservation> observation{};  // the observation now in the chat's receipt
  std::uint64_t checked = 0;                      // 1 when the chat's current content is indexed
  std::uint64_t new_messages = 0;                 // documents written by this call
  std::uint64_t existing_messages = 0;            // documents of this content already indexed
  std::uint64_t changing = 0;                     // 1 when the file changed while it was read
  bool unchanged = false;                         // no index write was needed
  friend bool operator==(const LocalIndexReport&, const LocalIndexReport&) = default;
};

constexpr auto codec_schema(common::codec::Type<LocalIndexReport>) {
  namespace codec = common::codec;
  using R = LocalIndexReport;
  return codec::record<R>("struct LocalIndexReport", codec::closed,
                          codec::null_when_none("observation", &R::observation),
                          codec::required("checked", &R::checked), codec::required("new_messages", &R::new_messages),
                          codec::required("existing_messages", &R::existing_messages),
                          codec::required("changing", &R::changing), codec::required("unchanged", &R::unchanged));
}

}  // namespace norvane::desktop
