// History reads answered by the local index from the chats' original files, on chats indexed
// through the index jobs into the stand-in engine.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "common-api/chat_path.h"
#include "common-api/user_id.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "search/navigation/cursor.h"
#include "search/search_query.h"

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::HistoryReadRequest;
using common_api::HistoryReadResponse;
using common_api::HistoryView;
using search::navigation::NavigationError;

// Ten thousand bytes of the record are its text: raw pages of 4,096, 4,096 and the rest.
std::string long_text() {
  // "longword" plus 1,400 copies of the 7-byte " filler" makes 9,808 bytes of text, so with its
  // JSON wrapper the record spans two full raw pages of 4,096 bytes and a shorter third.
  std::string text = "longword";
  for (int i = 0; i < 1'400; ++i) text += " filler";
  return text;
}

std::string chat_with_long_message(const std::string& id) {
  // Six short messages, numbered 0 to 5, come before a seventh that holds the long text, so
  // "longword" matches only that one.
  std::string chat = testing::codex_chat(id, 6, "apple");
  chat += R"({"timestamp":"2026-03-01T09:00:09.000Z","type":"response_item","payload":{"type":"message","id":"m9","role":"assistant","content":[{"type":"output_text","text":")" +
          long_text() + R"("}]}})" "\n";
  return chat;
}

// before and after are the neighbour counts used by the context view; both stay unset by default.
HistoryReadRequest req(std::string path, HistoryView view = HistoryView::value,
                       std::optional<std::uint8_t> before = std::nullopt, std::optional<std::uint8_t> after = std::nullopt) {
  HistoryReadRequest request;
  request.path = std::move(path);
  request.view = view;
  request.before = before;
  request.after = after;
  return request;
}

class LocalTranscriptsTest : public testing::LocalIndexFixture {
 protected:
  // Indexes `chats` into the guest index and returns the handle that reads with the state file.
  void index_chats(std::vector<LocalTrace> chats) {
    // If indexing fails, ASSERT_TRUE ends the current test; the report itself is dropped.
    auto report = run(index().index_traces(std::move(chats)));
    ASSERT_TRUE(report) << report.error().chain();
  }

  // The history path of the one document whose text holds `word`.
  std::string path_of(const std::string& word, const std::string& chat_id) {
    auto found = run(index().client().search_if_index_exists(
        search::user_index_id(index().user_id()), search::text_query(word), 2, 0));
    // Demanding exactly one hit makes a word that matches several documents fail the test instead
    // of picking one of them.
    EXPECT_TRUE(found && found->has_value() && (*found)->hits.size() == 1) << word;
    // On any miss an empty path is returned and key_ keeps its earlier value.
    if (!found || !found->has_value() || (*found)->hits.size() != 1) return "";
    // key_ keeps the hit's raw object key for tests that open the revision directly.
    key_ = (*found)->hits.front().raw_object_key;
    // The path is the chat's codex history path, "/" and the hit's message id.
    return common_api::history_chat_path(common_api::SourceKind::codex, common_api::ChatId::from_str(chat_id).value()) +
           "/" + (*found)->hits.front().message_id;
  }

  Result<std::optional<HistoryReadResponse>, NavigationError> read(const LocalIndex& index, HistoryReadRequest request) {
    // An error is a failed read, while an empty optional means the revision could not be found.
    return run(index.read_available_revision(std::move(request)));
  }

  std::string key_;
};

TEST_F(LocalTranscriptsTest, ReadsValuesRawPagesAndContextFromTheOriginal) {
  const LocalTrace chat = write_chat("chat-1", chat_with_long_message("chat-1"));
  index_chats({chat});

  // "number3" occurs only in message 3, so the read returns exactly that message's text.
  const std::string apple = path_of("number3", "chat-1");
  auto value = read(index(), req(apple));
  ASSERT_TRUE(value && value->has_value()) << (value ? "none" : value.error().debug());
  EXPECT_EQ((*value)->text, "apple number3");

  // One message before and one after give the message and its two neighbours: three children.
  auto context = read(index(), req(apple, HistoryView::context, 1, 1));
  ASSERT_TRUE(context && context->has_value());
  ASSERT_TRUE((*context)->children.has_value());
  EXPECT_EQ((*context)->children->size(), 3u);

  // Raw pages never read past their window and join to the record.
  const std::string raw = path_of("longword", "chat-1") + "#/raw";
  std::vector<std::size_t> sizes;
  std::string joined;
  HistoryReadRequest request = req(raw);
  // next_cursor is followed until a page comes back without one, and each page must report
  // truncated exactly when it has a cursor.
  while (true) {
    auto page = read(index(), request);
    ASSERT_TRUE(page && page->has_value()) << (page ? "none" : page.error().debug());
    sizes.push_back((*page)->text->size());
    joined += *(*page)->text;
    EXPECT_EQ((*page)->truncated, (*page)->next_cursor.has_value());
    if (!(*page)->next_cursor) break;
    request.cursor = (*page)->next_cursor;
  }
  // The long record splits into two full pages of 4,096 bytes and a shorter last page.
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0], 4'096u);
  EXPECT_EQ(sizes[1], 4'096u);
  EXPECT_GT(sizes[2], 0u);
  EXPECT_LT(sizes[2], 4'096u);
  std::ifstream file(chat.path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The joined pages occur verbatim in the file, so paging neither skipped nor repeated bytes.
  EXPECT_NE(bytes.find(joined), std::string::npos);
}

TEST_F(LocalTranscriptsTest, AnUnavailableRevisionAnswersNothing) {
  const LocalTrace chat = write_chat("chat-1", testing::codex_chat("chat-1", 4));
  index_chats({chat});
  const std::string path = path_of("number2", "chat-1");
  ASSERT_TRUE(read(index(), req(path)).value().has_value());

  // Another owner's handle does not find the chunk in its own index at all.
  auto elsewhere = read(index().with_owner(common_api::user_id_from_subject("user_1")), req(path));
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->has_value());

  // Once the original is deleted, every view, and the raw view below, answers with an empty result
  // rather than an error.
  fs::remove(chat.path);
  for (const HistoryView view : {HistoryView::value, HistoryView::children, HistoryView::context}) {
    auto gone = read(index(), req(path, view));
    ASSERT_TRUE(gone) << gone.error().debug();
    EXPECT_FALSE(gone->has_value());
  }
  auto raw = read(index(), req(path + "#/raw"));
  ASSERT_TRUE(raw);
  EXPECT_FALSE(raw->has_value());
}

TEST_F(LocalTranscriptsTest, ChangedOrUnsafeOriginalsAreErrors) {
  const LocalTrace chat = write_chat("chat-1", testing::codex_chat("chat-1", 4));
  index_chats({chat});
  const std::string path = path_of("number2", "chat-1");

  // Rewritten with other words at the same places: the record no longer matches the index.
  std::string changed = testing::codex_chat("chat-1", 4, "peach");
  std::ofstream(chat.path, std::ios::binary | std::ios::trunc) << changed;
  // The ids and line layout are unchanged but the text differs, so the read fails, and its message
  // tells the caller to retry search.
  auto stale = read(index(), req(path));
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().message().find("retry search"), std::string::npos) << stale.error().debug();

  // A FIFO in the original's place is refused, never waited on.
  fs::remove(chat.path);
  ASSERT_EQ(::mkfifo(chat.path.c_str(), 0600), 0);
  auto fifo = read(index(), req(path));
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message(), "the saved chat is not a regular file");
}

TEST_F(LocalTranscriptsTest, OpenChecksTheRange) {
  const LocalTrace chat = write_chat("chat-1", testing::codex_chat("chat-1", 2));
  index_chats({chat});
  path_of("number1", "chat-1");
  // An end before the start is refused before anything is read.
  auto reversed = run(index().open(key_, 10, 9));
  ASSERT_FALSE(reversed);
  EXPECT_EQ(reversed.error().message(), "invalid transcript range");

  // Without an end, the range runs to the end of the original, so reading it gives exactly what
  // codex_chat wrote.
  auto whole = run(index().open(key_, 0, std::nullopt));
  ASSERT_TRUE(whole);
  auto bytes = run(search::navigation::read_range(**whole, 1'000'000));
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, testing::codex_chat("chat-1", 2));

  // A well-formed key for a chat with no known original fails as revision unavailable, not as a
  // malformed key.
  auto unknown = run(index().open(common_api::Uuid{}.to_string() + "/sources/codex/chats/other/" +
                                      std::string(64, 'a') + ".jsonl",
                                  0, std::nullopt));
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is_revision_unavailable());
}

TEST_F(LocalTranscriptsTest, ForClientPicksTheOwnerOfTheClientsOrigin) {
  auto client = NorvaneClient::create_ephemeral("https://api.example.com");
  ASSERT_TRUE(client);
  const fs::path state_path = temp_.path() / "state.json";
  auto owner = [&]() {
    auto handle = run(index().for_client(*client, state_path));
    EXPECT_TRUE(handle) << handle.error().chain();
    EXPECT_EQ(handle->state_path(), state_path);
    return handle->owner();
  };
  // With no state file, the client's origin has no stored account, so the owner is the default
  // Uuid.
  EXPECT_EQ(owner(), common_api::Uuid{});
  DesktopState state;
  state.backup_account = BackupAccount{"https://api.example.com", "user_42"};
  ASSERT_TRUE(state.save(state_path));
  EXPECT_EQ(owner(), common_api::user_id_from_subject("user_42"));
  // The same subject stored for another origin no longer matches the client, so the owner falls
  // back to the default Uuid.
  state.backup_account = BackupAccount{"https://other.example.com", "user_42"};
  ASSERT_TRUE(state.save(state_path));
  EXPECT_EQ(owner(), common_api::Uuid{});

  // A state file that is not JSON makes for_client fail outright.
  std::ofstream(state_path, std::ios::trunc) << "{not json";
  EXPECT_FALSE(run(index().for_client(*client, state_path)));
}

TEST_F(LocalTranscriptsTest, ChatsKnownOnlyToTheStateFileAreReadWithIt) {
  const LocalTrace chat = write_chat("chat-1", testing::codex_chat("chat-1", 3));
  index_chats({chat});
  const std::string path = path_of("number1", "chat-1");
  // The catalog forgets the chat; the state file still knows it.
  ASSERT_TRUE(index().flush_catalog());
  // The catalog is flushed before its file is removed, and after that the plain index finds
  // nothing for the path.
  fs::remove(index().originals_path());
  auto forgotten = read(index(), req(path));
  ASSERT_TRUE(forgotten);
  EXPECT_FALSE(forgotten->has_value());

  DesktopState state;
  ASSERT_TRUE(state.merge({chat}));
  ASSERT_TRUE(state.save(temp_.path() / "state.json"));
  auto client = NorvaneClient::create_ephemeral("https://api.example.com");
  // This handle reads the state file, which lists the chat, so the same path is found again.
  auto handle = run(index().for_client(*client, temp_.path() / "state.json"));
  ASSERT_TRUE(handle);
  auto found = read(*handle, req(path));
  ASSERT_TRUE(found && found->has_value()) << (found ? "none" : found.error().debug());
}

}  // namespace
}  // namespace norvane::desktop
