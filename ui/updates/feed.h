#pragma once

#include <QByteArray>
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/result.h"

namespace norvane::ui {

// A dotted version such as "1.10.2"; missing parts count as 0, so "1.2" equals "1.2.0".
class Version {
 public:
  // None unless every part is a decimal number.
  static std::optional<Version> parse(const QString& text);
  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

 private:
  std::vector<std::uint64_t> parts_;
};

// One release announced by the feed: an RSS item whose enclosure carries the file's address,
// its version and its Ed25519 signature (base64), in the attributes update tooling writes.
struct FeedItem {
  QString title;
  QString version;
  QString url;
  QString signature;
};

// Reads the items of an RSS feed; an item without an enclosure keeps empty fields.
Result<std::vector<FeedItem>> parse_feed(const QByteArray& xml);

// The item with the highest version above `current`, if any; items without a readable version
// are passed over.
std::optional<FeedItem> newest_above(const std::vector<FeedItem>& items, const Version& current);

}  // namespace norvane::ui
