#include "common-api/identifiers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace norvane::common_api {
namespace {

enum class Kind { kChat, kRevision, kMessage, kContent };

struct Case {
  Kind kind;
  std::string text;
  bool accepted;
};

void PrintTo(const Case& c, std::ostream* os) { *os << '"' << c.text << '"'; }

const std::string kHex64 = std::string(60, 'a') + "0f19";

bool accepts(Kind kind, const std::string& text) {
  switch (kind) {
    case Kind::kChat: {
      auto id = ChatId::from_str(text);
      return id.ok() && id->str() == text;
    }
    case Kind::kRevision: {
      auto id = RevisionId::from_str(text);
      return id.ok() && id->str() == text;
    }
    case Kind::kMessage: {
      auto id = MessageId::from_str(text);
      return id.ok() && id->str() == text;
    }
    case Kind::kContent: {
      auto id = ContentHash::from_str(text);
      return id.ok() && id->str() == text;
    }
  }
  return false;
}

class IdentifierRule : public ::testing::TestWithParam<Case> {};

TEST_P(IdentifierRule, AcceptsOrRejects) {
  const Case& c = GetParam();
  EXPECT_EQ(accepts(c.kind, c.text), c.accepted) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, IdentifierRule,
    ::testing::Values(
        Case{Kind::kChat, "", false}, Case{Kind::kChat, ".", false}, Case{Kind::kChat, "..", false},
        Case{Kind::kChat, "...", true}, Case{Kind::kChat, ".hidden", true},
        Case{Kind::kChat, "trailing.", true}, Case{Kind::kChat, "a/b", false},
        Case{Kind::kChat, "/", false}, Case{Kind::kChat, "a\\b", false},
        Case{Kind::kChat, " spaced id ", true}, Case{Kind::kChat, "host:1@x", true},
        Case{Kind::kChat, "чат-λ", true}, Case{Kind::kChat, "tab\there", false},
        Case{Kind::kChat, std::string("nul\0x", 5), false}, Case{Kind::kChat, "del\x7f", false},
        Case{Kind::kChat, "next\xc2\x85line", false}, Case{Kind::kChat, "c1\xc2\x9f", false},
        Case{Kind::kChat, "nbsp\xc2\xa0", true},
        Case{Kind::kChat, "019a2b3c-4d5e-7f60-8a9b-0c1d2e3f4a5b", true},
        Case{Kind::kRevision, "..", false}, Case{Kind::kRevision, "rev:1", true},
        Case{Kind::kRevision, "r\\1", false},
        Case{Kind::kMessage, "msg_" + kHex64, true},
        Case{Kind::kMessage, "msg_" + kHex64.substr(1), false},
        Case{Kind::kMessage, "msg_" + kHex64 + "0", false},
        Case{Kind::kMessage, "MSG_" + kHex64, false},
        Case{Kind::kMessage, "msg_" + kHex64.substr(1) + "A", false},
        Case{Kind::kMessage, kHex64, false},
        Case{Kind::kContent, kHex64, true}, Case{Kind::kContent, kHex64.substr(1), false},
        Case{Kind::kContent, kHex64 + "0", false},
        Case{Kind::kContent, kHex64.substr(1) + "F", false},
        Case{Kind::kContent, "blake3:" + kHex64, false}));

TEST(Identifier, ErrorsHaveFixedMessagesAndDebugNames) {
  EXPECT_EQ(RevisionId::from_str("a/b").error().message(), "chat_id is not a valid object-key component");
  EXPECT_EQ(ChatId::from_str("").error().debug_name(), "InvalidChatId");
  EXPECT_EQ(MessageId::from_str("msg_").error().message(), "invalid message ID");
  EXPECT_EQ(MessageId::from_str("msg_").error().debug_name(), "InvalidMessageId");
  EXPECT_EQ(ContentHash::from_str("").error().message(), "invalid BLAKE3 content hash");
  EXPECT_EQ(ContentHash::from_str("").error().debug_name(), "InvalidContentHash");
}

TEST(Identifier, EqualityIsByteForByte) {
  EXPECT_EQ(*ChatId::from_str("abc"), *ChatId::from_str("abc"));
  EXPECT_NE(*ChatId::from_str("abc"), *ChatId::from_str("ABC"));
}

}  // namespace
}  // namespace norvane::common_api
