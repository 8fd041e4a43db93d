/*
 * Tests the step that turns parsed chat messages into normalized messages with stable ids and
 * splits long texts into chunks. message_id hashes a domain tag, the owner's raw bytes, the source
 * name, a length-prefixed source id and the record hash. chunk_id derives each chunk's id from
 * that. normalize copies parsed fields over and adds the id. normalize_messages first checks that
 * the chat's source matches the requested one. chunk_normalized_message cuts text into pieces of
 * at most 65,536 bytes at a line feed or a character boundary.
 */
#include "search/normalized_message.h"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

#include <string>
#include <vector>

#include "common/blake3_hasher.h"

namespace norvane::search {
namespace {

using common::parser::ChatParser;
using common::parser::ParseMode;
using common::parser::SourceKind;

// Two owners that differ only in their bytes, to show that the owner enters the id.
const boost::uuids::uuid kOwner = boost::uuids::string_generator()("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
const boost::uuids::uuid kOtherOwner = boost::uuids::string_generator()("00000000-0000-0000-0000-000000000001");
// Shaped as the blake3: prefix followed by 64 hex characters.
const std::string kHash = "blake3:" + std::string(64, 'a');

// Fields other than text are fixed, so the chunk tests can check that every chunk copies the
// record hash and the raw range 10..20.
NormalizedMessage message_with_text(std::string text) {
  return NormalizedMessage{"msg_" + std::string(64, '0'), "m-1", kHash, std::move(text), "user", 7, 10, 20};
}

std::vector<std::size_t> chunk_sizes(const std::vector<NormalizedMessage>& chunks) {
  std::vector<std::size_t> sizes;
  for (const auto& chunk : chunks) sizes.push_back(chunk.text.size());
  return sizes;
}

// Hash input: the tag, the 16 raw uuid bytes, the source name, the source id's length as 8
// big-endian bytes (3 for u-1), the source id and the record hash. The id is msg_ plus 64 hex
// characters, 68 in all. Changing the owner, the source or the record hash changes it.
TEST(NormalizedMessage, MessageIdHashesTagOwnerSourceLengthIdAndRecordHash) {
  std::string expected_input = "norvane-message-id-v1";
  expected_input.append(reinterpret_cast<const char*>(kOwner.data), 16);
  expected_input += "claude-code";
  expected_input += std::string("\0\0\0\0\0\0\0\3", 8) + "u-1" + kHash;
  EXPECT_EQ(message_id(kOwner, SourceKind::claude_code, "u-1", kHash), "msg_" + common::blake3_hex(expected_input));

  const std::string id = message_id(kOwner, SourceKind::codex, "u-1", kHash);
  EXPECT_EQ(id.size(), 68u);
  EXPECT_NE(id, message_id(kOtherOwner, SourceKind::codex, "u-1", kHash));
  EXPECT_NE(id, message_id(kOwner, SourceKind::claude_code, "u-1", kHash));
  EXPECT_NE(id, message_id(kOwner, SourceKind::codex, "u-1", "blake3:" + std::string(64, 'b')));

  // Chunk ids hash their own tag, the parent id and the chunk index as 8 big-endian bytes. For
  // index 1 only the last byte is nonzero.
  std::string chunk_input = "norvane-message-chunk-v1" + id + std::string("\0\0\0\0\0\0\0\1", 8);
  EXPECT_EQ(chunk_id(id, 1), "msg_" + common::blake3_hex(chunk_input));
}

TEST(NormalizedMessage, NormalizeMovesFieldsOver) {
  // Even a negative timestamp passes through unchanged; message_id is the only computed field.
  common::parser::ParsedMessage parsed{"u-1", kHash, "hello", "user", -5, 3, 9};
  NormalizedMessage out = normalize(kOwner, SourceKind::claude_code, parsed);
  EXPECT_EQ(out, (NormalizedMessage{message_id(kOwner, SourceKind::claude_code, "u-1", kHash), "u-1", kHash, "hello",
                                    "user", -5, 3, 9}));
}

struct ChunkCase {
  std::string name;
  std::string text;
  std::vector<std::size_t> sizes;
};

// Each case gives the expected chunk sizes, and the chunks joined together must equal the input.
TEST(NormalizedMessage, ChunkingCutsAtLineFeedsAndCharacterBoundaries) {
  const std::string four_byte = "\xF0\x9F\x98\x80";
  // The second window opens with its only line feed. Cutting after it would leave a 1-byte chunk,
  // and the expected sizes show a full 65,536-byte cut instead.
  std::string window_opens_with_line_feed = std::string(65'536, 'x') + "\n" + std::string(65'540, 'y');
  // Worked cuts. 65,537 bytes gives 65,536 and 1. A 4-byte character at 65,534 would straddle the
  // limit, so the cut moves back to 65,534. With line feeds at 100 and 301, the cut falls after
  // the last one, giving 302, and the 70,000 c's then split into 65,536 and 4,464. Empty text
  // gives no chunks.
  std::vector<ChunkCase> cases = {
      {"empty", "", {}},
      {"exactly the limit", std::string(65'536, 'a'), {65'536}},
      {"one byte over", std::string(65'537, 'a'), {65'536, 1}},
      {"four-byte character at 65534", std::string(65'534, 'a') + four_byte + "b", {65'534, 5}},
      {"last line feed wins", std::string(100, 'a') + "\n" + std::string(200, 'b') + "\n" + std::string(70'000, 'c'),
       {302, 65'536, 70'000 - 65'536}},
      {"line feed only first in window", window_opens_with_line_feed, {65'536, 65'536, 65'541 - 65'536}},
  };
  for (const ChunkCase& c : cases) {
    SCOPED_TRACE(c.name);
    NormalizedMessage message = message_with_text(c.text);
    auto chunks = chunk_normalized_message(message);
    EXPECT_EQ(chunk_sizes(chunks), c.sizes);
    std::string joined;
    for (const auto& chunk : chunks) joined += chunk.text;
    EXPECT_EQ(joined, c.text);
    // A single chunk keeps the message's own id. With several, chunk i gets chunk_id(parent, i)
    // counting from 0 and keeps the parent's raw range and record hash.
    if (chunks.size() == 1) {
      EXPECT_EQ(chunks[0].message_id, message.message_id);
    }
    if (chunks.size() > 1) {
      for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].message_id, chunk_id(message.message_id, i));
        EXPECT_EQ(chunks[i].raw_byte_start, 10u);
        EXPECT_EQ(chunks[i].raw_byte_end, 20u);
        EXPECT_EQ(chunks[i].record_hash, kHash);
      }
    }
  }
}

// The cut falls before the character, so it starts the second chunk whole.
TEST(NormalizedMessage, FourByteCharacterOpensTheSecondChunk) {
  const std::string text = std::string(65'534, 'a') + "\xF0\x9F\x98\x80" + std::string(10, 'b');
  auto chunks = chunk_normalized_message(message_with_text(text));
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_TRUE(chunks[1].text.starts_with("\xF0\x9F\x98\x80"));
}

// The record hash is line_digest of the line without its newline. The byte range runs from 0 to
// the line's length, so the appended newline is excluded.
TEST(NormalizedMessage, NormalizeMessagesChecksSourceAndChunks) {
  const std::string line =
      R"({"parentUuid":null,"isSidechain":false,"uuid":"u-9","timestamp":"2026-03-04T05:06:07.890Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":"s","version":"2.1.3","gitBranch":"main","type":"user","message":{"role":"user","content":"hi there"}})";
  // A lambda, because the mismatched call consumes its chat and the successful call needs a fresh
  // parse.
  auto parse = [&] {
    ChatParser parser(SourceKind::claude_code, ParseMode::search);
    auto pushed = parser.push(line + "\n");
    EXPECT_TRUE(pushed.ok()) << pushed.error().message();
    auto chat = parser.finish();
    EXPECT_TRUE(chat.ok());
    return std::move(chat).value();
  };
  auto chat = parse();

  auto wrong = normalize_messages(kOwner, SourceKind::codex, parse());
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "parsed chat source does not match requested source");

  // An ok result holding no value: this line records no project.
  auto project = recorded_project_id(chat);
  ASSERT_TRUE(project.ok());
  EXPECT_FALSE(project->has_value());

  auto messages = normalize_messages(kOwner, SourceKind::claude_code, std::move(chat));
  ASSERT_TRUE(messages.ok()) << messages.error().message();
  ASSERT_EQ(messages->size(), 1u);
  const NormalizedMessage& m = (*messages)[0];
  EXPECT_EQ(m.source_id, "u-9");
  EXPECT_EQ(m.text, "hi there");
  EXPECT_EQ(m.record_hash, common::parser::line_digest(line));
  EXPECT_EQ(m.message_id, message_id(kOwner, SourceKind::claude_code, "u-9", m.record_hash));
  EXPECT_EQ(m.raw_byte_start, 0u);
  EXPECT_EQ(m.raw_byte_end, line.size());
}

}  // namespace
}  // namespace norvane::search
