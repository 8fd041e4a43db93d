#include "ui/updates/feed.h"

#include <QXmlStreamReader>
#include <algorithm>

namespace norvane::ui {
namespace {

// The namespace of the update attributes (`version`, `edSignature`) that feed tooling writes.
constexpr QStringView kUpdateNamespace = u"http://www.andymatuschak.org/xml-namespaces/sparkle";

void read_enclosure(const QXmlStreamAttributes& attributes, FeedItem& item) {
  item.url = attributes.value(QString(), QStringLiteral("url")).toString();
  item.signature = attributes.value(kUpdateNamespace.toString(), QStringLiteral("edSignature")).toString();
  const auto version = attributes.value(kUpdateNamespace.toString(), QStringLiteral("version"));
  if (!version.isEmpty()) item.version = version.toString();
}

}  // namespace

std::optional<Version> Version::parse(const QString& text) {
  Version version;
  for (const QString& part : text.split(u'.')) {
    const bool digits = !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
      return c >= u'0' && c <= u'9';
    });
    bool ok = false;
    const auto number = part.toULongLong(&ok);
    if (!digits || !ok) return std::nullopt;
    version.parts_.push_back(number);
  }
  return version;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  const std::size_t count = std::max(a.parts_.size(), b.parts_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t x = i < a.parts_.size() ? a.parts_[i] : 0;
    const std::uint64_t y = i < b.parts_.size() ? b.parts_[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

Result<std::vector<FeedItem>> parse_feed(const QByteArray& xml) {
  // Qt's reader resolves no external entity and limits entity expansion.
  QXmlStreamReader reader(xml);
  std::vector<FeedItem> items;
  std::optional<FeedItem> item;
  while (!reader.atEnd()) {
    reader.readNext();
    const bool plain = reader.namespaceUri().isEmpty();
    if (reader.isStartElement()) {
      if (plain && reader.name() == u"item") {
        item.emplace();
      } else if (!item) {
        continue;
      } else if (plain && reader.name() == u"title") {
        item->title = reader.readElementText(QXmlStreamReader::IncludeChildElements);
      } else if (plain && reader.name() == u"enclosure") {
        read_enclosure(reader.attributes(), *item);
      } else if (reader.namespaceUri() == kUpdateNamespace && reader.name() == u"version" && item->version.isEmpty()) {
        item->version = reader.readElementText(QXmlStreamReader::IncludeChildElements);
      }
    } else if (reader.isEndElement() && plain && reader.name() == u"item" && item) {
      items.push_back(std::move(*item));
      item.reset();
    }
  }
  if (reader.hasError()) {
    return Unexpected(Error("the update feed is not valid RSS", Error(reader.errorString().toStdString())));
  }
  return items;
}

std::optional<FeedItem> newest_above(const std::vector<FeedItem>& items, const Version& current) {
  std::optional<FeedItem> newest;
  std::optional<Version> newest_version;
  for (const FeedItem& item : items) {
    const auto version = Version::parse(item.version.trimmed());
    if (!version || *version <= current) continue;
    if (newest_version && *version <= *newest_version) continue;
    newest = item;
    newest->version = item.version.trimmed();
    newest_version = version;
  }
  return newest;
}

}  // namespace norvane::ui
