#include "ui/updates/feed.h"

#include <gtest/gtest.h>

namespace norvane::ui {
namespace {

TEST(Version, ComparesPartByPartAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  const Case cases[] = {
      {"1.2", "1.2.0", std::strong_ordering::equal},
      {"1.10", "1.9", std::strong_ordering::greater},
      {"0.1.0", "0.1.1", std::strong_ordering::less},
      {"2", "1.99.99", std::strong_ordering::greater},
  };
  for (const Case& c : cases) EXPECT_EQ(*Version::parse(c.a) <=> *Version::parse(c.b), c.order) << c.a << " " << c.b;
  for (const char* bad : {"", "1.", ".1", "1.x", "1.2-beta", "+1", " 1", "99999999999999999999999"}) {
    EXPECT_FALSE(Version::parse(bad)) << bad;
  }
}

TEST(Feed, PicksTheNewestReleaseAboveOurs) {
  const QByteArray xml = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Norvane</title>
  <item><title>Old</title>
    <enclosure url="https://u.example/a-0.0.9.tgz" sparkle:version="0.0.9" sparkle:edSignature="c2ln"/></item>
  <item><title>Newest</title><sparkle:version> 1.10.0 </sparkle:version>
    <enclosure url="https://u.example/a-1.10.tgz" sparkle:edSignature="c2ln"/></item>
  <item><title>Unreadable</title>
    <enclosure url="https://u.example/x.tgz" sparkle:version="banana" sparkle:edSignature="c2ln"/></item>
  <item><title>Newer</title>
    <enclosure url="https://u.example/a-1.9.tgz" sparkle:version="1.9" sparkle:edSignature="c2ln"/></item>
</channel></rss>)";
  auto items = parse_feed(xml);
  ASSERT_TRUE(items) << items.error().chain();
  ASSERT_EQ(items->size(), 4u);

  const auto newest = newest_above(*items, *Version::parse("0.1.0"));
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->title, "Newest");
  EXPECT_EQ(newest->version, "1.10.0");
  EXPECT_EQ(newest->url, "https://u.example/a-1.10.tgz");
  EXPECT_EQ(newest->signature, "c2ln");
  EXPECT_FALSE(newest_above(*items, *Version::parse("1.10")));
}

TEST(Feed, RefusesWhatIsNotXml) {
  for (const char* text : {"", "{\"items\": []}", "<rss><channel><item></channel></rss>"}) {
    EXPECT_FALSE(parse_feed(text)) << text;
  }
}

}  // namespace
}  // namespace norvane::ui
