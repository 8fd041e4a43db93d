/*
 * Tests the path from a parsed chat to the documents sent to the index. prepare_documents and
 * prepare_parsed_revision build PreparedDocument values, each holding a source id, a record hash
 * and a QuickwitDocument. quickwit_document_json writes a document as compact JSON in a fixed key
 * order, and read_quickwit_document reads that JSON back. document_plan_hash fingerprints an
 * ordered document list from the documents' JSON alone. valid_resume_position accepts a saved
 * position only against that fingerprint and the document just before it. Revision failures come
 * back as SourceFailure values carrying a code and a message.
 */
#include "search/prepared_document.h"

#include <gtest/gtest.h>

#include <boost/uuid/string_generator.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common-api/project_id.h"
#include "common/blake3_hasher.h"
#include "common/json/reader.h"
#include "common/parser/located.h"
#include "search/normalized_message.h"
#include "search/quickwit_document.h"

namespace norvane::search {
namespace {

using common::parser::ChatParser;
using common::parser::ParsedChat;
using common::parser::ParseMode;
using common::parser::SourceKind;

const boost::uuids::uuid kOwner = boost::uuids::string_generator()("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
// The raw object key expected in every document that prepare_documents builds from these tests'
// claude_code chats.
const std::string kKey = "u/0f1e2d3c/claude-code/chat.jsonl";

// Each line gets a newline before it is pushed, so a byte offset advances by the line's length
// plus one.
ParsedChat parse(SourceKind source, const std::vector<std::string>& lines) {
  ChatParser parser(source, ParseMode::search);
  for (const std::string& line : lines) {
    auto pushed = parser.push(line + "\n");
    EXPECT_TRUE(pushed.ok()) << pushed.error().message();
  }
  auto chat = parser.finish();
  EXPECT_TRUE(chat.ok()) << chat.error().message();
  return std::move(chat).value();
}

// content is placed into the JSON string without escaping.
std::string claude_user_line(const std::string& uuid, const std::string& content) {
  return R"({"parentUuid":null,"isSidechain":false,"uuid":")" + uuid +
         R"(","timestamp":"2026-03-04T05:06:07.890Z","userType":"external","entrypoint":"cli","cwd":"/a",)"
         R"("sessionId":"s","version":"2.1.3","gitBranch":"main","type":"user","message":{"role":"user","content":")" +
         content + R"("}})";
}

constexpr std::int64_t kClaudeTime = 1772600767890;  // 2026-03-04T05:06:07.890Z

// lineage is raw JSON inserted after the git object inside the payload, such as parent_thread_id,
// agent_path and agent_nickname keys. Pass an empty string for none.
std::string codex_session_line(const std::string& repository_url, const std::string& lineage) {
  return R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":"0199-a",)"
         R"("session_id":"0199-a","timestamp":"2026-03-01T09:00:00.000Z","cwd":"/home/dev/app","originator":"o",)"
         R"("cli_version":"0.60.0","source":"cli","model_provider":"openai","base_instructions":null,)"
         R"("history_mode":"full","git":{"repository_url":")" +
         repository_url + "\"}" + lineage + "}}";
}

// The id becomes the message's source id; text is inserted without escaping.
std::string codex_message_line(const std::string& id, const std::string& role, const std::string& text) {
  return R"({"timestamp":"2026-03-01T09:00:02.000Z","type":"response_item","payload":{"type":"message","id":")" + id +
         R"(","role":")" + role + R"(","content":[{"type":"input_text","text":")" + text + R"("}]}})";
}

constexpr std::int64_t kCodexTime = 1772355602000;  // 2026-03-01T09:00:02Z

// Every field is set, in member order: project id, message id, text, a negative timestamp, kind,
// role, key, byte range 10..20, parent chat id, agent path and nickname.
QuickwitDocument full_document() {
  return QuickwitDocument{"repository-v2:example.com/o/r",
                          "msg_1",
                          "hi",
                          -1234,
                          "message",
                          "user",
                          "u/k/a.jsonl",
                          10,
                          20,
                          "p",
                          "/root/a",
                          "nick"};
}

// Only the required fields are set, and the optional project and lineage fields stay empty.
// raw_byte_end is the uint64 maximum, to check that the full 20-digit number is written.
QuickwitDocument minimal_document(std::string text = "t") {
  QuickwitDocument document;
  document.message_id = "msg_2";
  document.text = std::move(text);
  document.timestamp = 5;
  document.kind = "message";
  document.role = "assistant";
  document.raw_object_key = "k";
  document.raw_byte_start = 0;
  document.raw_byte_end = std::numeric_limits<std::uint64_t>::max();
  return document;
}

// The exact bytes for full_document: keys in member order, no spaces.
const std::string kFullJson =
    R"({"project_id":"repository-v2:example.com/o/r","message_id":"msg_1","text":"hi","timestamp":-1234,)"
    R"("kind":"message","role":"user","raw_object_key":"u/k/a.jsonl","raw_byte_start":10,"raw_byte_end":20,)"
    R"("parent_chat_id":"p","agent_path":"/root/a","agent_nickname":"nick"})";

// Takes text that is already escaped, so the escape cases compare exact bytes. Optional keys are
// left out rather than written as null.
std::string minimal_json(const std::string& escaped_text) {
  return R"({"message_id":"msg_2","text":")" + escaped_text +
         R"(","timestamp":5,"kind":"message","role":"assistant","raw_object_key":"k","raw_byte_start":0,)"
         R"("raw_byte_end":18446744073709551615})";
}

TEST(QuickwitDocumentJson, GoldenBytes) {
  EXPECT_EQ(quickwit_document_json(full_document()), kFullJson);
  EXPECT_EQ(quickwit_document_json(minimal_document()), minimal_json("t"));

  // Only the project identity present: it still opens the object.
  QuickwitDocument with_project = minimal_document();
  with_project.project_id = "path:/x";
  // When project_id is the only optional field set, it is still written first, followed by the
  // minimal object without its opening brace.
  EXPECT_EQ(quickwit_document_json(with_project), R"({"project_id":"path:/x",)" + minimal_json("t").substr(1));
}

TEST(QuickwitDocumentJson, StringEscapes) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"a\"b\\c", R"(a\"b\\c)"},
      {"\b\t\n\f\r", R"(\b\t\n\f\r)"},
      {std::string("\x00\x01\x0b\x1f", 4), R"(\u0000\u0001\u000b\u001f)"},
      {"a/b", "a/b"},
      {"\x7f", "\x7f"},
      {"\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.escaped);
    EXPECT_EQ(quickwit_document_json(minimal_document(c.text)), minimal_json(c.escaped));
  }
}

// Parses with the reader's kOwnRecord setting, then converts the JSON value into a
// QuickwitDocument.
Result<QuickwitDocument> read_text(const std::string& text) {
  auto value = common::json::read(text, common::json::kOwnRecord);
  EXPECT_TRUE(value.ok()) << value.error().message();
  return read_quickwit_document(*value);
}

// Text with escapes, a control byte, a slash and a two-byte character must come back as an equal
// document.
TEST(QuickwitDocumentReader, ReadsWhatTheWriterWrites) {
  QuickwitDocument document = full_document();
  document.text = std::string("q\"\\\n\x01/\xC3\xA9", 8);
  auto read = read_text(quickwit_document_json(document));
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, document);
}

// Unknown keys are ignored, and null reads as an absent optional. A missing or repeated key fails
// with a message naming the field. A string where a number belongs fails, with no fixed message
// checked.
TEST(QuickwitDocumentReader, ExtraMissingDuplicateAndNull) {
  struct Case {
    std::string name;
    std::string json;
    std::optional<std::string> error;  // none: reads as `expected`; empty: any error
    std::optional<QuickwitDocument> expected;
  };
  // body drops the closing brace so that keys can be appended. without_end removes the
  // 18-character ,"raw_byte_end":20 entry.
  const std::string body = kFullJson.substr(0, kFullJson.size() - 1);
  std::string without_end = kFullJson;
  without_end.erase(without_end.find(R"(,"raw_byte_end":20)"), 18);
  QuickwitDocument no_project = full_document();
  no_project.project_id.reset();
  const std::vector<Case> cases = {
      {"extra key", body + R"(,"score":1.5,"extra":{"a":[1]}})", std::nullopt, full_document()},
      {"missing raw_byte_end", without_end, "missing field `raw_byte_end`", std::nullopt},
      {"duplicate text", body + R"(,"text":"again"})", "duplicate field `text`", std::nullopt},
      {"null optional", R"({"project_id":null,)" + kFullJson.substr(kFullJson.find(R"("message_id")")), std::nullopt,
       no_project},
      {"wrong type", R"({"message_id":"m","text":"t","timestamp":"5","kind":"k","role":"r","raw_object_key":"o",)"
                     R"("raw_byte_start":0,"raw_byte_end":1})",
       "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = read_text(c.json);
    if (c.error) {
      ASSERT_FALSE(read.ok());
      if (!c.error->empty()) {
        EXPECT_EQ(read.error().message(), *c.error);
      }
    } else {
      ASSERT_TRUE(read.ok()) << read.error().message();
      EXPECT_EQ(*read, *c.expected);
    }
  }
}

// Eight bytes, most significant first; for example, 1 becomes seven zero bytes followed by 0x01.
std::string u64_be(std::uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i) {
    bytes[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
  return bytes;
}

// Defaults for source id and record hash, which the plan hash tests vary to show they are left out
// of the hash.
PreparedDocument prepared(QuickwitDocument document, std::string source_id = "s", std::string record_hash = "h") {
  return PreparedDocument{std::move(source_id), std::move(record_hash), std::move(document)};
}

// The hash input is the document count as 8 big-endian bytes, then, for each document in order,
// its JSON length as 8 bytes followed by the JSON. An empty plan is therefore the count alone.
TEST(DocumentPlanHash, HashesCountAndLengthPrefixedJson) {
  // BLAKE3 of eight zero bytes.
  EXPECT_EQ(document_plan_hash({}), "71e0a99173564931c0b8acc52d2685a8e39c64dc52e3d02390fdac2a12b155cb");

  const std::string minimal = minimal_json("t");
  EXPECT_EQ(document_plan_hash({prepared(full_document())}),
            common::blake3_hex(u64_be(1) + u64_be(kFullJson.size()) + kFullJson));
  EXPECT_EQ(document_plan_hash({prepared(full_document()), prepared(minimal_document())}),
            common::blake3_hex(u64_be(2) + u64_be(kFullJson.size()) + kFullJson + u64_be(minimal.size()) + minimal));
}

// Different source ids and record hashes give the same hash. Dropping an optional field, changing
// a byte offset, swapping the order, removing a document or repeating one each changes it.
TEST(DocumentPlanHash, CoversDocumentsButNotTheirSourceIds) {
  const std::vector<PreparedDocument> plan = {prepared(full_document()), prepared(minimal_document())};
  const std::string hash = document_plan_hash(plan);

  EXPECT_EQ(hash, document_plan_hash({prepared(full_document(), "other", "blake3:x"),
                                      prepared(minimal_document(), "s2", "h2")}));

  QuickwitDocument nickname = full_document();
  nickname.agent_nickname.reset();
  QuickwitDocument byte_end = minimal_document();
  byte_end.raw_byte_end = 7;
  const std::vector<std::vector<PreparedDocument>> changed = {
      {prepared(nickname), prepared(minimal_document())},
      {prepared(full_document()), prepared(byte_end)},
      {prepared(minimal_document()), prepared(full_document())},
      {prepared(full_document())},
      {prepared(full_document()), prepared(minimal_document()), prepared(minimal_document())},
  };
  for (std::size_t i = 0; i < changed.size(); ++i) EXPECT_NE(document_plan_hash(changed[i]), hash) << i;
}

// A saved position holds a plan hash, the id of the last finished document and the next index. It
// is valid only when the plan matches, next is from 1 to the document count, and documents[next-1]
// has the saved id. For example, msg_a with next 2 fails because documents[1] is msg_b. Any failed
// check gives nullopt.
TEST(ValidResumePosition, OnlyForTheSamePlanAndAMatchingPrecedingDocument) {
  std::vector<PreparedDocument> documents;
  for (std::string id : {"msg_a", "msg_b", "msg_c"}) {
    QuickwitDocument document = minimal_document();
    document.message_id = id;
    documents.push_back(prepared(document));
  }
  const std::string plan = document_plan_hash(documents);
  struct Case {
    std::string name;
    std::optional<ResumePosition> saved;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases = {
      {"none saved", std::nullopt, std::nullopt},
      {"next 0", ResumePosition{plan, "msg_a", 0}, std::nullopt},
      {"next past the end", ResumePosition{plan, "msg_c", 4}, std::nullopt},
      {"last id mismatch", ResumePosition{plan, "msg_a", 2}, std::nullopt},
      {"other plan", ResumePosition{std::string(64, '0'), "msg_a", 1}, std::nullopt},
      {"valid at 1", ResumePosition{plan, "msg_a", 1}, 1},
      {"valid at the count", ResumePosition{plan, "msg_c", 3}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(valid_resume_position(c.saved, plan, documents), c.expected);
  }
}

// Each line starts right after the previous line and its newline, and its range ends before its
// own newline. Ids come from message_id over the uuid and the line digest. With no project, the
// JSON opens with message_id.
TEST(PrepareDocuments, ClaudeCodeChatHasNoProjectOrLineage) {
  const std::vector<std::string> lines = {claude_user_line("u-1", "hi there"), claude_user_line("u-2", "second")};
  auto documents = prepare_documents(kOwner, SourceKind::claude_code, kKey, parse(SourceKind::claude_code, lines));
  ASSERT_TRUE(documents.ok()) << documents.error().message();

  std::vector<PreparedDocument> expected;
  std::uint64_t start = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string source_id = i == 0 ? "u-1" : "u-2";
    const std::string hash = common::parser::line_digest(lines[i]);
    QuickwitDocument document;
    document.message_id = message_id(kOwner, SourceKind::claude_code, source_id, hash);
    document.text = i == 0 ? "hi there" : "second";
    document.timestamp = kClaudeTime;
    document.kind = "message";
    document.role = "user";
    document.raw_object_key = kKey;
    document.raw_byte_start = start;
    document.raw_byte_end = start + lines[i].size();
    // The +1 skips the newline that parse appended.
    start += lines[i].size() + 1;
    expected.push_back(PreparedDocument{source_id, hash, document});
  }
  EXPECT_EQ(*documents, expected);
  EXPECT_TRUE(quickwit_document_json((*documents)[0].document).starts_with(R"({"message_id":)"));
}

// The session_meta line yields no document, but it supplies the project id, derived from the
// repository URL, and the lineage fields copied into each message document. Message ranges start
// after the session line and its newline.
TEST(PrepareDocuments, CodexChatCarriesProjectAndLineageOnEveryDocument) {
  const std::string url = "https://example.com/dev/app.git";
  const std::vector<std::string> lines = {
      codex_session_line(url, R"(,"parent_thread_id":"0198-p","agent_path":"/root/scout","agent_nickname":"scout")"),
      codex_message_line("m1", "user", "Fix the bug"),
      codex_message_line("m2", "assistant", "Done"),
  };
  const std::string key = "u/k/codex/" + std::string(64, 'e') + ".jsonl";
  auto documents = prepare_documents(kOwner, SourceKind::codex, key, parse(SourceKind::codex, lines));
  ASSERT_TRUE(documents.ok()) << documents.error().message();
  auto project = common_api::project_id_from_remote(url);
  ASSERT_TRUE(project.ok());

  ASSERT_EQ(documents->size(), 2u);
  std::uint64_t start = lines[0].size() + 1;
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::string hash = common::parser::line_digest(lines[i + 1]);
    const std::string source_id = i == 0 ? "m1" : "m2";
    const QuickwitDocument expected{project->str(),
                                    message_id(kOwner, SourceKind::codex, source_id, hash),
                                    i == 0 ? "Fix the bug" : "Done",
                                    kCodexTime,
                                    "message",
                                    i == 0 ? "user" : "assistant",
                                    key,
                                    start,
                                    start + lines[i + 1].size(),
                                    "0198-p",
                                    "/root/scout",
                                    "scout"};
    EXPECT_EQ((*documents)[i], (PreparedDocument{source_id, hash, expected}));
    start += lines[i + 1].size() + 1;
  }
  EXPECT_TRUE(quickwit_document_json((*documents)[0].document).starts_with(R"({"project_id":")" + project->str()));
}

// Both empty messages survive parsing; it is prepare_documents that leaves them out.
TEST(PrepareDocuments, EmptyTextsGiveNoDocuments) {
  ParsedChat chat = parse(SourceKind::claude_code, {claude_user_line("u-1", ""), claude_user_line("u-2", "")});
  auto messages = chat.into_search_messages();
  ASSERT_TRUE(messages.ok());
  ASSERT_EQ(messages->size(), 2u);  // the parser keeps them; only their empty text leaves them out
  auto documents = prepare_documents(kOwner, SourceKind::claude_code, kKey, std::move(chat));
  ASSERT_TRUE(documents.ok()) << documents.error().message();
  EXPECT_TRUE(documents->empty());
}

// At 70,000 bytes the middle message becomes two documents, chunk_id 0 and chunk_id 1, and the
// first holds exactly kMessageChunkBytes. Both chunks keep the whole line's byte range, the
// timestamp and the source id u-1, and the documents after them follow in order.
TEST(PrepareDocuments, LongMessageBecomesConsecutiveChunkDocuments) {
  const std::string text = std::string(70'000, 'x');
  const std::vector<std::string> lines = {claude_user_line("u-0", "short"), claude_user_line("u-1", text),
                                          claude_user_line("u-2", "after")};
  auto documents = prepare_documents(kOwner, SourceKind::claude_code, kKey, parse(SourceKind::claude_code, lines));
  ASSERT_TRUE(documents.ok()) << documents.error().message();
  ASSERT_EQ(documents->size(), 4u);
  EXPECT_EQ((*documents)[0].document.text, "short");
  EXPECT_EQ((*documents)[3].document.text, "after");

  const QuickwitDocument& first = (*documents)[1].document;
  const QuickwitDocument& second = (*documents)[2].document;
  const std::string id =
      message_id(kOwner, SourceKind::claude_code, "u-1", common::parser::line_digest(lines[1]));
  EXPECT_EQ(first.message_id, chunk_id(id, 0));
  EXPECT_EQ(second.message_id, chunk_id(id, 1));
  EXPECT_EQ(first.text.size(), kMessageChunkBytes);
  EXPECT_EQ(first.text + second.text, text);
  EXPECT_EQ(first.raw_byte_start, lines[0].size() + 1);
  EXPECT_EQ(first.raw_byte_end, first.raw_byte_start + lines[1].size());
  EXPECT_EQ(second.raw_byte_start, first.raw_byte_start);
  EXPECT_EQ(second.raw_byte_end, first.raw_byte_end);
  EXPECT_EQ(second.timestamp, first.timestamp);
  EXPECT_EQ((*documents)[2].source_id, "u-1");
}

// A key is checked only when its last path component is exactly 64 lowercase hex characters
// followed by .jsonl, with or without directories before it. The check fails when content_hash
// differs in any way, including one character short or one extra. An uppercase digit, 63
// characters, an extra 0 before .jsonl, a .json extension or a component after the name all skip
// the check, even with a different hash.
TEST(PrepareParsedRevision, ContentAddressedKeyMustNameTheDigest) {
  const std::string digest = std::string(63, 'a') + "b";
  const std::string other = std::string(64, 'a');
  std::string upper = digest;
  upper[0] = 'A';
  struct Case {
    std::string key;
    std::string content_hash;
    bool mismatch;
  };
  const std::vector<Case> cases = {
      {"a/b/" + digest + ".jsonl", other, true},
      {"a/b/" + digest + ".jsonl", digest, false},
      {digest + ".jsonl", other, true},
      {"a/b/" + digest + ".jsonl", digest.substr(0, 63), true},
      {"a/b/" + digest + ".jsonl", digest + "0", true},
      {"a/b/" + upper + ".jsonl", other, false},
      {"a/b/" + digest.substr(1) + ".jsonl", other, false},
      {"a/b/" + digest + "0.jsonl", other, false},
      {"a/b/" + digest + ".json", other, false},
      {digest + ".jsonl/x", other, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key + " " + c.content_hash);
    auto documents = prepare_parsed_revision(kOwner, SourceKind::claude_code, c.key, c.content_hash,
                                             parse(SourceKind::claude_code, {claude_user_line("u-1", "hi")}));
    if (c.mismatch) {
      ASSERT_FALSE(documents.ok());
      const SourceFailure& failure = documents.error();
      // A mismatch gives the fields false, content_hash_mismatch and a fixed message. display()
      // puts the code in brackets before the message, and to_error keeps that same text.
      EXPECT_EQ(failure, (SourceFailure{false, "content_hash_mismatch",
                                        "content-addressed revision does not match its BLAKE3 digest"}));
      EXPECT_EQ(failure.display(),
                "[content_hash_mismatch] content-addressed revision does not match its BLAKE3 digest");
      EXPECT_EQ(failure.to_error().message(), failure.display());
    } else {
      ASSERT_TRUE(documents.ok()) << documents.error().display();
      ASSERT_EQ(documents->size(), 1u);
      EXPECT_EQ((*documents)[0].document.raw_object_key, c.key);
    }
  }
}

// Errors from converting the parsed chat become conversion_failed failures carrying the conversion
// message. Here that is either a source mismatch or two session lines naming different
// repositories.
TEST(PrepareParsedRevision, ConversionErrorsBecomeConversionFailures) {
  const std::string session = codex_session_line("https://example.com/a/one.git", "");
  struct Case {
    std::string name;
    SourceKind requested;
    SourceKind parsed;
    std::vector<std::string> lines;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"source mismatch", SourceKind::claude_code, SourceKind::codex,
       {session, codex_message_line("m1", "user", "hi")}, "parsed chat source does not match requested source"},
      {"conflicting repositories", SourceKind::codex, SourceKind::codex,
       {session, codex_session_line("https://example.com/b/two.git", ""), codex_message_line("m1", "user", "hi")},
       "chat contains conflicting repository identities"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // a/chat.jsonl has no digest file name, so the zero hash is never compared and only conversion
    // can fail.
    auto documents = prepare_parsed_revision(kOwner, c.requested, "a/chat.jsonl", std::string(64, '0'),
                                             parse(c.parsed, c.lines));
    ASSERT_FALSE(documents.ok());
    EXPECT_EQ(documents.error(), (SourceFailure{false, "conversion_failed", c.error}));
    EXPECT_EQ(documents.error().display(), "[conversion_failed] " + c.error);
  }
}

}  // namespace
}  // namespace norvane::search
