// The tools search_project_history and get_message_context over chats indexed into the stand-in
// engine, with the stand-in online service behind them.

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "desktop-common/history/tests/history_fixture.h"
#include "desktop-common/mcp/local_mcp/combined_cursor.h"
#include "desktop-common/mcp/local_mcp/local_mcp.h"
#include "search/navigation/cursor.h"

#include <fstream>

namespace norvane::desktop::local_mcp {
namespace {

namespace json = common::json;
using common_api::HistoryReadRequest;
using testing::run;

using testing::claude_own_call;
using testing::codex_own_calls;

// Wires one LocalMcp to the fixture's client and local index, then drives its tools synchronously:
// each helper runs the tool's coroutine to completion on runtime_ and returns its outcome.
class HistoryToolsTest : public testing::HistoryFixture {
 protected:
  // mcp_ is built by its member initializer before this body runs, after the base fixture's client
  // and paths exist.
  HistoryToolsTest() {
    mcp_.set_client(client_);
    mcp_.with_local_index(index());
  }

  Result<AgentSearchResponse, std::string> search(AgentSearchRequest request) {
    return run(runtime_, mcp_.search_paths(std::move(request)));
  }
  // An unset limit leaves the tool's default page size, which the tests below show as ten results.
  static AgentSearchRequest query(std::string text, std::optional<std::uint8_t> limit = std::nullopt) {
    AgentSearchRequest request;
    request.query = std::move(text);
    request.limit = limit;
    return request;
  }
  ToolOutcome read(std::string path) {
    HistoryReadRequest request;
    request.path = std::move(path);
    return run(runtime_, mcp_.get_message_context(std::move(request)));
  }
  // Follows the cursor until the search is complete, or `pages` pages.
  std::vector<common_api::HistoryMatch> all_pages(AgentSearchRequest request, int& pages) {
    std::vector<common_api::HistoryMatch> found;
    for (pages = 1; pages < 100; ++pages) {
      auto page = search(request);
      EXPECT_TRUE(page) << page.error();
      if (!page) break;
      found.insert(found.end(), page->results.begin(), page->results.end());
      if (page->scan_complete) break;
      request.cursor = page->next_cursor;
    }
    return found;
  }

  // value() aborts the fixture if LocalMcp cannot be created from the client's store and the
  // fixture's state path and home.
  LocalMcp mcp_ = LocalMcp::create(client_.store(), state_path(), home(), SavedStateReader{}).value();
};

// Limits outside 1 to 20, cursors over 4,096 bytes, unreadable cursors, and cursors reused under a
// different query, limit, include_norvane flag or path must all be refused.
TEST_F(HistoryToolsTest, SearchRefusesBadLimitsAndForeignCursors) {
  add_chat(index(), "chat-1", testing::codex_chat("chat-1", 12, "apple"));
  auto first = search(query("apple"));
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->next_cursor);
  const std::string cursor = *first->next_cursor;

  auto with_cursor = [](AgentSearchRequest request, std::string text) {
    request.cursor = std::move(text);
    return request;
  };
  AgentSearchRequest other_limit = query("apple", 5);
  AgentSearchRequest other_flag = query("apple");
  other_flag.include_norvane = true;
  AgentSearchRequest other_path = query("apple");
  other_path.path = "/codex/chat-1";
  struct Case {
    AgentSearchRequest request;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {query("apple", 0), "limit must be between 1 and 20"},
           {query("apple", 21), "limit must be between 1 and 20"},
           {with_cursor(query("apple"), cursor + std::string(4'097 - cursor.size(), ' ')), "invalid cursor"},
           {with_cursor(query("apple"), "{\"binding\":1}"), "Invalid cursor: "},
           {with_cursor(query("pear"), cursor), "cursor belongs to a different search"},
           {with_cursor(other_limit, cursor), "cursor belongs to a different search"},
           {with_cursor(other_flag, cursor), "cursor belongs to a different search"},
           {with_cursor(other_path, cursor), "cursor belongs to a different search"},
       }) {
    auto refused = search(c.request);
    ASSERT_FALSE(refused) << c.error;
    // Only prefixes are compared, so messages may carry detail after them.
    EXPECT_TRUE(refused.error().starts_with(c.error)) << refused.error();
  }
  // White space up to 4,096 bytes is still the same cursor.
  auto padded = search(with_cursor(query("apple"), cursor + std::string(4'096 - cursor.size(), ' ')));
  ASSERT_TRUE(padded) << padded.error();
  // Twelve hits with ten on the first page leave two for the padded cursor.
  EXPECT_EQ(padded->results.size(), 2u);
}

// Thirteen hits: ten on the first page, three on the second, which ends the local half but keeps a
// cursor for the online half; the third page, signed out, ends the search with no online request.
TEST_F(HistoryToolsTest, LocalPagesComeFirstAndTheOnlineHalfOnlyAfter) {
  add_chat(index(), "chat-1", testing::codex_chat("chat-1", 13, "apple"));
  AgentSearchRequest request = query("apple");
  auto first = search(request);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->results.size(), 10u);
  EXPECT_FALSE(first->scan_complete);
  EXPECT_TRUE(first->results[0].path.starts_with("/codex/chat-1/"));
  // The page filled at the tenth hit: the next page starts there.
  auto after_first = common::codec::read_text<CombinedCursor>(first->next_cursor.value()).value();
  EXPECT_EQ(search::navigation::read_cursor(after_first.local.value())->offset, 10u);

  request.cursor = first->next_cursor;
  auto second = search(request);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->results.size(), 3u);
  ASSERT_TRUE(second->next_cursor);
  auto combined = common::codec::read_text<CombinedCursor>(*second->next_cursor);
  ASSERT_TRUE(combined);
  EXPECT_TRUE(combined->local_done);
  EXPECT_FALSE(combined->remote_done);

  // Signed out, the online half ends at once without a request and without an error.
  request.cursor = second->next_cursor;
  auto third = search(request);
  ASSERT_TRUE(third) << third.error();
  EXPECT_TRUE(third->results.empty());
  EXPECT_TRUE(third->scan_complete);
  EXPECT_FALSE(third->next_cursor);
  EXPECT_EQ(requests_to("/history/search"), 0u);
}

// Hits on the server's own tool calls are skipped unless include_norvane is set, yet the cursor
// still moves past them.
TEST_F(HistoryToolsTest, OwnToolTrafficIsHiddenUnlessAsked) {
  add_chat(index(), "chat-1", codex_own_calls("chat-1", 45));
  add_chat(index(), "claude-1", claude_own_call(), common_api::SourceKind::claude_code);

  // Forty hits of our own calls: an empty page whose cursor moved on by forty.
  auto first = search(query("zebra", 1));
  ASSERT_TRUE(first) << first.error();
  EXPECT_TRUE(first->results.empty());
  ASSERT_TRUE(first->next_cursor);
  auto combined = common::codec::read_text<CombinedCursor>(*first->next_cursor).value();
  ASSERT_TRUE(combined.local);
  EXPECT_EQ(search::navigation::read_cursor(*combined.local)->offset, 40u);

  int pages = 0;
  // Every zebra hit is hidden by default; pages is reused and not checked.
  EXPECT_TRUE(all_pages(query("zebra", 20), pages).empty());
  AgentSearchRequest shown = query("zebra", 20);
  shown.include_norvane = true;
  EXPECT_EQ(all_pages(shown, pages).size(), 92u);
  EXPECT_EQ(all_pages(query("apple", 20), pages).size(), 1u);
}

// Signed in, the online half runs after the local pages, and any online match whose path was
// already returned locally is dropped.
TEST_F(HistoryToolsTest, OnlineMatchesHeldLocallyAreNotRepeated) {
  sign_in();
  add_chat(account_index(), "chat-1", testing::codex_chat("chat-1", 2, "apple"));
  auto local = search(query("apple"));
  ASSERT_TRUE(local) << local.error();
  ASSERT_EQ(local->results.size(), 2u);
  const std::string held = local->results[0].path;
  std::string elsewhere = held;
  // "chat-1" is six characters, so this swaps in a chat id the local index does not hold.
  elsewhere.replace(elsewhere.find("chat-1"), 6, "chat-9");
  control("/control/history", R"({"search":{"results":[{"path":")" + held + R"(","excerpt":"a","truncated":false},)" +
                                  R"({"path":")" + elsewhere + R"(","excerpt":"b","truncated":false}],)" +
                                  R"("next_cursor":null,"scan_complete":true}})");
  // The programmed answer is not fetched while the local half still had matches.
  EXPECT_EQ(requests_to("/history/search"), 0u);  // the last local page had matches

  AgentSearchRequest request = query("apple");
  request.cursor = local->next_cursor;
  auto online = search(request);
  ASSERT_TRUE(online) << online.error();
  ASSERT_EQ(online->results.size(), 1u);
  EXPECT_EQ(online->results[0].path, elsewhere);
  EXPECT_TRUE(online->scan_complete);
  EXPECT_EQ(requests_to("/history/search"), 1u);
}

// A read tries the account's index, then the guest history, then the online service, which needs
// sign-in.
TEST_F(HistoryToolsTest, ContextComesFromTheAccountThenTheGuestThenOnline) {
  add_chat(index(), "chat-1", testing::codex_chat("chat-1", 2, "apple"));
  auto hits = search(query("apple"));
  ASSERT_TRUE(hits && hits->results.size() == 2);
  const std::string guest_path = hits->results[0].path;

  auto local = read(guest_path);
  ASSERT_TRUE(local) << local.error();
  EXPECT_TRUE(local->find("text"));

  std::string missing = guest_path;
  missing.replace(missing.find("chat-1"), 6, "chat-9");
  auto signed_out = read(missing);
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), kNotSignedIn);
  // A chat path without a message part fails in the local read and sends nothing online.
  auto bad = read("/codex/chat-1");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Local history read failed: ")) << bad.error();
  EXPECT_EQ(requests_to("/history/read"), 0u);

  sign_in();
  // Signing in switches to the account's index, which lacks the chat, so the guest history
  // answers.
  auto guest = read(guest_path);  // the account's index does not hold it; the guest history does
  ASSERT_TRUE(guest) << guest.error();
  EXPECT_EQ(requests_to("/history/read"), 0u);

  control("/control/history", R"({"read":{"text":"from the online copy","truncated":false}})");
  auto online = read(missing);
  ASSERT_TRUE(online) << online.error();
  EXPECT_EQ(json::to_string(*online->find("text")), "\"from the online copy\"");
  EXPECT_EQ(requests_to("/history/read"), 1u);
}

class RestoreToolTest : public HistoryToolsTest {
 protected:
  ToolOutcome restore(common_api::SourceKind source, const std::string& id,
                      std::optional<std::string> destination = std::nullopt) {
    RestoreRequest request;
    request.source = source;
    request.chat_id = common_api::ChatId::from_str(id).value();
    request.destination = std::move(destination);
    return run(runtime_, mcp_.restore_chat(std::move(request)));
  }
  // Counts requests to the restore endpoints of both chats used below.
  std::size_t restores() {
    return requests_to("/chats/codex/chat-r/restore") + requests_to("/chats/claude_code/claude-r/restore");
  }
  // True when the catalog lists the chat id with its local flag set.
  bool listed_present(const std::string& id) {
    bool present = false;
    client_.store().catalog_view().for_each([&](const ChatEntry& entry) {
      if (entry.chat_ref.chat_id.str() == id && entry.local) present = true;
    });
    return present;
  }
};

// A relative destination and a missing sign-in are both refused before any restore request.
TEST_F(RestoreToolTest, RelativeDestinationsAndMissingSignInSendNothing) {
  auto relative = restore(common_api::SourceKind::codex, "chat-r", "restored/chat.jsonl");
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error(), "invalid restore destination: destination must be an absolute path");
  auto signed_out = restore(common_api::SourceKind::codex, "chat-r");
  ASSERT_FALSE(signed_out);
  EXPECT_EQ(signed_out.error(), kNotSignedIn);
  EXPECT_EQ(restores(), 0u);
}

// Each agent's chat is restored to its default place under home with the exact bytes, listed as
// local, and a second restore reports already_present with the same size.
TEST_F(RestoreToolTest, RestoresToEachAgentsDefaultPlaceOnceAndLeavesOtherBytesAlone) {
  sign_in();
  const std::string uuid = "019a2b3c-4d5e-7f60-8a9b-0c1d2e3f4a5b";
  const std::string codex = testing::codex_chat(uuid, 2);
  const std::string claude = testing::claude_code_chat("claude-r", 2);
  save_online(common_api::SourceKind::codex, uuid, codex);
  save_online(common_api::SourceKind::claude_code, "claude-r", claude);

  struct Case {
    common_api::SourceKind source;
    std::string id;
    std::filesystem::path place;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{
           {common_api::SourceKind::codex, uuid, home() / (".codex/archived_sessions/rollout-restored-" + uuid + ".jsonl"),
            codex},
           {common_api::SourceKind::claude_code, "claude-r", home() / ".claude/projects/-norvane-restored/claude-r.jsonl",
            claude}}) {
    auto written = restore(c.source, c.id);
    ASSERT_TRUE(written) << written.error();
    auto response = codec::read<RestoreResponse>(*written).value();
    EXPECT_EQ(response.path, c.place.string());
    EXPECT_EQ(response.bytes, c.bytes.size());
    EXPECT_FALSE(response.already_present);
    std::ifstream file(c.place, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), c.bytes);
    EXPECT_TRUE(listed_present(c.id)) << c.id;

    auto again = restore(c.source, c.id);
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(codec::read<RestoreResponse>(*again)->already_present);
    EXPECT_EQ(codec::read<RestoreResponse>(*again)->bytes, c.bytes.size());
  }

  // A destination already holding different bytes is refused and its content left as it was.
  const std::filesystem::path taken = root_ / "taken.jsonl";
  std::ofstream(taken, std::ios::binary) << "mine";
  auto refused = restore(common_api::SourceKind::codex, uuid, taken.string());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "restore destination already contains different bytes: " + taken.string());
  std::ifstream kept(taken, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");
}

// A restore whose content hash is wrong or absent fails without creating the target file.
TEST_F(RestoreToolTest, ABodyThatDoesNotMatchItsDigestCreatesNoFile) {
  sign_in();
  save_online(common_api::SourceKind::codex, "chat-r", testing::codex_chat("chat-r", 2));
  const std::filesystem::path target = root_ / "out" / "chat.jsonl";
  control("/control/faults", R"({"endpoint":"restore","hash":")" + std::string(64, 'b') + R"("})");
  auto mismatch = restore(common_api::SourceKind::codex, "chat-r", target.string());
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error(), "restored chat bytes did not match the server content hash");
  control("/control/faults", R"({"endpoint":"restore","hash":"missing"})");
  auto missing = restore(common_api::SourceKind::codex, "chat-r", target.string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "chat restore response did not include a valid content hash");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace norvane::desktop::local_mcp
