#include "common/base64url.h"

#include <gtest/gtest.h>

namespace norvane::common {
namespace {

TEST(Base64Url, RoundTripsWithoutPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"\xfb\xff", "-_8"}, {std::string("\0\x01", 2), "AAE"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64url_encode(c.bytes), c.text);
    EXPECT_EQ(base64url_decode(c.text), c.bytes) << c.text;
  }
}

TEST(Base64Url, RefusesPaddingOtherAlphabetsAndImpossibleLengths) {
  for (const char* text : {"Zg==", "Zm8=", "+/8", "Z", "Zh"}) EXPECT_FALSE(base64url_decode(text)) << text;
}

}  // namespace
}  // namespace norvane::common
