// Chats that hold the same record lines under other chat ids, as a Codex chat copied with a new
// session line does: the records give the same message ids, so the index holds each such message
// once, and both the panel's search and the agents' find it.
#include <fcntl.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <boost/uuid/nil_generator.hpp>

#include <ctime>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "common/tests/temporary_directory.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "macos/tests/service_harness.h"
#include "search/quickwit_client.h"
#include "testing/chat_corpus.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using desktop::AppSnapshot;
using desktop::StatusKind;
using testing::FakeUi;
using testing::read_file;
using testing::Service;

void write_file(const fs::path& path, const std::string& bytes, std::time_t modified) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
  struct timespec times[2] = {{modified, 0}, {modified, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// The message ids the guest's index holds, each as often as it is held.
std::multiset<std::string> indexed_ids(const Service& service) {
  const std::string index = search::user_index_id(boost::uuids::nil_uuid());
  std::string answer = testing::http_body(testing::http_exchange(
      service.quickwit_port(), "GET", "/api/v1/" + index + "/search?query=kind:message&max_hits=100000"));
  boost::system::error_code ec;
  boost::json::value body = boost::json::parse(answer, ec);
  std::multiset<std::string> ids;
  if (ec || !body.is_object() || !body.as_object().contains("hits")) return ids;
  for (const auto& hit : body.at("hits").as_array()) ids.emplace(hit.at("message_id").as_string());
  return ids;
}

bool complete(const AppSnapshot& s) {
  return s.local.kind == StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
         s.local.index_metrics.errors == 0 && s.activities.scan == desktop::Activity::idle;
}

// 40 Codex chats and a copy of each under a new session line, each copy beside its chat in the
// order of indexing (the same modification time), so that both are indexed side by side in the
// first pass. One pair holds a message with a word of its own.
TEST(SharedRecordsEndToEnd, ChatsSharingRecordsAreFoundByThePanelAndTheAgents) {
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  const std::time_t now = ::time(nullptr);
  constexpr int kChats = 40;
  for (int i = 0; i < kChats; ++i) {
    std::string body = norvane::testing::chat_file(4'000, static_cast<std::uint64_t>(i), norvane::testing::codex_model_line);
    if (i == 7) body += desktop::testing::codex_message(99, "quince");
    for (std::size_t id : {static_cast<std::size_t>(i), static_cast<std::size_t>(1000 + i)}) {
      const std::string chat = norvane::testing::chat_uuid(id);
      write_file(home / ".codex/sessions/2026/03/01" / ("rollout-2026-03-01T09-00-00-" + chat + ".jsonl"),
                 norvane::testing::codex_session_meta(chat) + body, now - 600 + i);
    }
  }

  FakeUi ui(root.path());
  Service service(home, ui.env());
  ASSERT_TRUE(ui.accept());
  ASSERT_TRUE(ui.next_snapshot(complete, 180s)) << ui.last_line() << "\n" << read_file(service.log());
  const std::multiset<std::string> held = indexed_ids(service);
  ASSERT_FALSE(held.empty());
  EXPECT_EQ(held.size(), std::set<std::string>(held.begin(), held.end()).size()) << "a message is held twice";

  // A word of the shared message, and a word that many shared messages hold.
  for (const std::string word : {"quince", "header"}) {
    SCOPED_TRACE(word);
    ChatPage search;
    search.query = word;
    ASSERT_TRUE(ui.send(UiAction{search}));
    auto page = ui.next_snapshot([&](const AppSnapshot& s) { return s.chat_page.query == word && !s.chat_page.loading; });
    ASSERT_TRUE(page) << read_file(service.log());
    EXPECT_FALSE(page->chat_page.error) << page->chat_page.error->diagnostic;
    EXPECT_FALSE(page->search_results.empty());
    if (word == "quince") {
      ASSERT_EQ(page->search_results.size(), 1u);
      EXPECT_TRUE(page->search_results[0].text.starts_with("quince number99")) << page->search_results[0].text;
    }

    std::string answer = testing::post_mcp(
        service.mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_project_history",)"
                            R"("arguments":{"query":")" + word + R"("}}})");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    EXPECT_NE(answer.find(R"("results":[{)"), std::string::npos) << answer;
    EXPECT_EQ(answer.find(R"("isError":true)"), std::string::npos) << answer;
  }
  ui.quit();
  EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
}

}  // namespace
}  // namespace norvane::macos
