/*
 * Tests navigation::Address, which parses history paths of the form /source/chat/chunk with an
 * optional "#" JSON Pointer, together with base(), key_prefix(), escape_pointer_token and
 * resolve_pointer. Each malformed path in the parse table is paired with the exact message it must
 * return, and paths with several faults show which check runs first. The other tests show that
 * parsing percent-decodes the chat id and base() encodes it again, and how pointer tokens are
 * escaped and resolved through objects and arrays.
 */
#include <gtest/gtest.h>

#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/string_generator.hpp>

#include "common/json/reader.h"
#include "search/navigation/address.h"

namespace norvane::search::navigation {
namespace {

using common::parser::SourceKind;

// A chunk of "msg_" plus 64 lowercase characters, a form the parser accepts; the same length in
// upper case is refused below.
const std::string kChunk = "msg_" + std::string(64, 'a');

TEST(AddressTest, ParsesPathsAndRefusesEachFaultWithItsText) {
  struct Case {
    std::string path;
    std::string error;  // empty: parses
  };
  // chunk_path is 15 + 68 = 83 bytes, so longest gets 4,096 − 83 − 2 = 4,011 'k's after "#/".
  const std::string chunk_path = "/codex/0199-ab/" + kChunk;
  // Exactly 4,096 bytes: the pointer fills the rest.
  const std::string longest = chunk_path + "#/" + std::string(4'096 - chunk_path.size() - 2, 'k');
  // A lone "#" counts as no pointer. An escape other than ~0 or ~1 is refused, as is a chat id
  // that decodes to a slash or to nothing. Bytes that are not UTF-8 are refused with the decoder's
  // own message.
  const std::vector<Case> cases = {
      {chunk_path, ""},
      {chunk_path + "#", ""},
      {chunk_path + "#/tool/output/text", ""},
      {chunk_path + "#/a~0b/c~1d", ""},
      {chunk_path + "#/x#y", ""},  // a later "#" belongs to the pointer
      {longest, ""},
      {longest + "k", "history path is too long"},
      {std::string(5'000, '/'), "history path is too long"},
      {"codex/0199-ab/" + kChunk, "expected /source/chat/chunk"},
      {chunk_path + "/", "expected /source/chat/chunk"},
      {"/codex/0199-ab", "expected /source/chat/chunk"},
      {"/cx/0199-ab/" + kChunk, "unsupported source kind: cx"},
      {"/Codex/0199-ab/" + kChunk, "unsupported source kind: Codex"},
      {"/codex/a%2Fb/" + kChunk, "chat_id is not a valid object-key component"},
      {"/codex//" + kChunk, "chat_id is not a valid object-key component"},
      {"/codex/%FF/" + kChunk, "invalid utf-8 sequence of 1 bytes from index 0"},
      {chunk_path + "#raw", "expected a JSON Pointer after #"},
      {chunk_path + "#/a~2", "invalid JSON Pointer escape"},
      {chunk_path + "#/a~", "invalid JSON Pointer escape"},
      {chunk_path + "#/a~/b", "invalid JSON Pointer escape"},
      {"/codex/0199-ab/msg_" + std::string(64, 'A'), "invalid message ID"},
      {"/codex/0199-ab/", "invalid message ID"},
      // Checks run in order: the source before the chat, the pointer before the chunk.
      {"/cx/a%2Fb/x", "unsupported source kind: cx"},
      {"/codex/ok/x#raw", "expected a JSON Pointer after #"},
  };
  for (const Case& c : cases) {
    auto parsed = Address::parse(c.path);
    if (c.error.empty()) {
      EXPECT_TRUE(parsed.ok()) << c.path.substr(0, 80) << ": " << parsed.error().chain();
    } else {
      ASSERT_FALSE(parsed.ok()) << c.path.substr(0, 80);
      EXPECT_EQ(parsed.error().message(), c.error) << c.path.substr(0, 80);
    }
  }
}

TEST(AddressTest, KeepsThePointerEscapedAndBaseReencodesTheChat) {
  // The "+" in the chat stays a literal plus when decoded and base() writes it as %2B, while the
  // pointer keeps its ~1 escape unresolved.
  auto address = Address::parse("/claude-code/a%3Ab%20c%23d+e/" + kChunk + "#/x~1y/0").value();
  EXPECT_EQ(address.source, SourceKind::claude_code);
  EXPECT_EQ(address.chat_id.str(), "a:b c#d+e");
  EXPECT_EQ(address.pointer, "/x~1y/0");
  EXPECT_EQ(address.base(), "/claude-code/a%3Ab%20c%23d%2Be/" + kChunk);
  // Parsing base() again gives the same address without its pointer, because base() leaves the
  // pointer out.
  auto again = Address::parse(address.base()).value();
  address.pointer.clear();
  EXPECT_EQ(again, address);
  // A trailing empty "#" parses equal to a path with no fragment.
  EXPECT_EQ(Address::parse("/codex/c/" + kChunk + "#").value(), Address::parse("/codex/c/" + kChunk).value());
}

TEST(AddressTest, KeyPrefixNamesTheUserAndTheUnencodedChat) {
  auto address = Address::parse("/codex/a%3Ab/" + kChunk).value();
  EXPECT_EQ(address.key_prefix(boost::uuids::nil_uuid()), "00000000-0000-0000-0000-000000000000/sources/codex/chats/a:b/");
  const auto user = boost::uuids::string_generator()("6B1F0C2E-8D4A-4E37-9B55-0C9A7D3E2F11");
  // The user's UUID, given in upper case, is written in lower case, and the chat id appears
  // decoded, as "a:b".
  EXPECT_EQ(address.key_prefix(user), "6b1f0c2e-8d4a-4e37-9b55-0c9a7d3e2f11/sources/codex/chats/a:b/");
}

TEST(AddressTest, EscapesTokensAndResolvesPointers) {
  // "/" becomes ~1 and "~" becomes ~0, so "~1" comes out as ~01 and reads back as itself rather
  // than as "/".
  EXPECT_EQ(escape_pointer_token("a/b~c"), "a~1b~0c");
  EXPECT_EQ(escape_pointer_token("~1"), "~01");
  auto value = common::json::read(R"({"a/b":{"~":[10,{"x":true}]},"":1})").value();
  struct Case {
    std::string pointer;
    std::string found;  // compact JSON, or empty for none
  };
  // The tokens "01" (leading zero), "2" (past the end) and "-" give no array element, and a step
  // into a boolean gives nothing; "/" selects the key "".
  for (const Case& c : std::vector<Case>{{"/a~1b/~0/1/x", "true"},
                                         {"/a~1b/~0/0", "10"},
                                         {"/", "1"},
                                         {"/a~1b/~0/01", ""},
                                         {"/a~1b/~0/2", ""},
                                         {"/a~1b/~0/-", ""},
                                         {"/missing", ""},
                                         {"/a~1b/~0/1/x/y", ""}}) {
    const auto* found = resolve_pointer(value, c.pointer);
    if (c.found.empty()) {
      EXPECT_EQ(found, nullptr) << c.pointer;
    } else {
      ASSERT_NE(found, nullptr) << c.pointer;
      EXPECT_EQ(*found, common::json::read(c.found).value()) << c.pointer;
    }
  }
  // The empty pointer names the whole document, so the value's own address comes back.
  EXPECT_EQ(resolve_pointer(value, ""), &value);
}

}  // namespace
}  // namespace norvane::search::navigation
