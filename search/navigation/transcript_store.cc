#include "search/navigation/transcript_store.h"

namespace norvane::search::navigation {

boost::asio::awaitable<Result<std::string>> read_range(TranscriptReader& reader, std::uint64_t want) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(want));
  while (bytes.size() <= want) {
    auto next = co_await reader.next();
    if (!next) co_return Unexpected(std::move(next).error());
    if (next->empty()) break;
    bytes.append(next->substr(0, static_cast<std::size_t>(want + 1 - bytes.size())));
  }
  co_return bytes;
}

}  // namespace norvane::search::navigation
