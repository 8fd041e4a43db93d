// The update feed's reader on any bytes (the feed comes from the network): reading must never
// crash, and the release picked from what was read is above the running version and at least as
// new as every other readable item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "ui/updates/feed.h"

using namespace norvane::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray xml(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  auto items = parse_feed(xml);
  if (!items) return 0;
  const Version current = *Version::parse("0.1.0");
  const auto newest = newest_above(*items, current);
  if (!newest) return 0;
  const auto picked = Version::parse(newest->version);
  if (!picked || *picked <= current) std::abort();
  for (const FeedItem& item : *items) {
    const auto version = Version::parse(item.version.trimmed());
    if (version && *version > *picked) std::abort();
  }
  return 0;
}
