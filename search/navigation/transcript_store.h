#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "search/navigation/navigation_error.h"
#include "search/quickwit_client.h"

namespace norvane::search::navigation {

// A buffered reader over a byte range of one saved chat file.
class TranscriptReader {
 public:
  virtual ~TranscriptReader() = default;
  // The next bytes of the range, empty at its end. The view stays valid until the next call.
  virtual boost::asio::awaitable<Result<std::string_view>> next() = 0;
};

// The one seam between navigation and the saved revisions: the local index implements it.
// Implementations stream: a read of the last record of a large file costs that record only.
class TranscriptStore {
 public:
  virtual ~TranscriptStore() = default;

  // The user of the index; the nil UUID for the history indexed while signed out.
  virtual const boost::uuids::uuid& user_id() const = 0;
  virtual const QuickwitClient& quickwit() const = 0;

  // The bytes [start, end) of the revision's saved file (to its end without `end`).
  // `RevisionUnavailable` when the file is not the current one; "invalid transcript range" when
  // `end` precedes `start`.
  virtual boost::asio::awaitable<Result<std::unique_ptr<TranscriptReader>, NavigationError>> open(
      std::string raw_object_key, std::uint64_t start, std::optional<std::uint64_t> end) const = 0;

  // Succeeds while the revision's saved file is still the current one, else `RevisionUnavailable`.
  virtual boost::asio::awaitable<Result<void, NavigationError>> check_current(std::string raw_object_key) const = 0;
};

// Reads a range opened for `want` bytes, taking at most one byte more, so that a store answering
// with more or fewer bytes than asked is seen by the count.
boost::asio::awaitable<Result<std::string>> read_range(TranscriptReader& reader, std::uint64_t want);

}  // namespace norvane::search::navigation
