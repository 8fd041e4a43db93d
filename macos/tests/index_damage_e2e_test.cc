// Damage to the local index made between two runs of the service, as a power loss, a full disk or
// a stray `rm` leaves it: the next run finds it, keeps the damaged part beside, and indexes every
// chat again from the chat files, which stay as they were.
#include <fcntl.h>
#include <unistd.h>

#include <boost/json.hpp>
#include <boost/uuid/nil_generator.hpp>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/blake3_hasher.h"
#include "common/parser/agent_chat.h"
#include "common/tests/temporary_directory.h"
#include "macos/tests/service_harness.h"
#include "search-engine/index_store.h"
#include "search/normalized_message.h"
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

// The chat files of a home, each with the BLAKE3 digest of its bytes.
std::map<fs::path, std::string> chat_digests(const fs::path& home) {
  std::map<fs::path, std::string> digests;
  for (const char* agent : {".codex", ".claude"}) {
    for (const auto& entry : fs::recursive_directory_iterator(home / agent)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".jsonl") continue;
      digests[entry.path()] = common::to_hex(common::blake3_digest(read_file(entry.path())));
    }
  }
  return digests;
}

// The ids of the documents that the guest's history should hold: the parser's messages of every
// chat file, as the search module normalises them (long messages in several chunks).
std::set<std::string> expected_ids(const std::map<fs::path, std::string>& chats) {
  std::set<std::string> ids;
  for (const auto& [path, digest] : chats) {
    const auto source = path.native().find("/.codex/") != std::string::npos ? common::parser::SourceKind::codex
                                                                             : common::parser::SourceKind::claude_code;
    common::parser::ChatParser parser(source, common::parser::ParseMode::search);
    EXPECT_TRUE(parser.push(read_file(path))) << path;
    auto chat = parser.finish();
    EXPECT_TRUE(chat) << path;
    if (!chat) continue;
    auto messages = search::normalize_messages(boost::uuids::nil_uuid(), source, std::move(chat).value());
    EXPECT_TRUE(messages) << path;
    if (!messages) continue;
    for (const auto& message : *messages) ids.insert(message.message_id);
  }
  return ids;
}

// The message ids of the guest's index as the engine holds them, once each: none when a message
// is there twice or the index cannot be searched.
std::optional<std::multiset<std::string>> indexed_ids(const Service& service) {
  const std::string index = search::user_index_id(boost::uuids::nil_uuid());
  std::string answer = testing::http_body(
      testing::http_exchange(service.quickwit_port(), "GET", "/api/v1/" + index + "/search?query=kind:message&max_hits=100000"));
  boost::system::error_code ec;
  boost::json::value body = boost::json::parse(answer, ec);
  if (ec || !body.is_object() || !body.as_object().contains("hits")) return std::nullopt;
  std::multiset<std::string> ids;
  for (const auto& hit : body.at("hits").as_array()) ids.emplace(hit.at("message_id").as_string());
  return ids;
}

// One run of the service over `home`, until the whole history is indexed: the status says so and
// the engine holds every expected message once. `indexing`: whether the run showed it indexing.
struct ServiceRun {
  FakeUi ui;
  Service service;
  bool indexing = false;

  ServiceRun(const fs::path& ui_dir, const fs::path& home, const std::map<std::string, std::string>& env = {},
             const std::vector<std::string>& args = {})
      : ui(ui_dir), service(home, with(ui.env(), env), {}, 0, args) {}

  static std::map<std::string, std::string> with(std::map<std::string, std::string> vars,
                                                 const std::map<std::string, std::string>& more) {
    vars.insert(more.begin(), more.end());
    return vars;
  }

  ::testing::AssertionResult indexes(const std::set<std::string>& expected) {
    if (!ui.accept()) return ::testing::AssertionFailure() << "no interface started\n" << read_file(service.log());
    ui.watch([this](const AppSnapshot& s) { indexing = indexing || s.local.kind == StatusKind::local_indexing; });
    std::multiset<std::string> last;
    const auto deadline = std::chrono::steady_clock::now() + 180s;
    // The first snapshots may still show the receipts of the run before; the status is taken
    // once the engine holds the whole history.
    while (ui.next_snapshot(
        [](const AppSnapshot& s) {
          return s.local.kind == StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
                 s.local.index_metrics.errors == 0 && s.activities.scan == desktop::Activity::idle;
        },
        deadline - std::chrono::steady_clock::now())) {
      last = indexed_ids(service).value_or(std::multiset<std::string>{});
      if (last == std::multiset<std::string>(expected.begin(), expected.end())) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the index holds " << last.size() << " messages ("
                                         << std::set<std::string>(last.begin(), last.end()).size() << " distinct) of "
                                         << expected.size() << "; last status " << ui.last_line() << "\n"
                                         << read_file(service.log());
  }

  // An agent's search through the MCP server finds a message of the history.
  ::testing::AssertionResult agents_find(const std::string& word) {
    std::string answer = testing::post_mcp(
        service.mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_project_history",)"
                            R"("arguments":{"query":")" + word + R"("}}})");
    if (answer.rfind("HTTP/1.1 200", 0) == 0 && answer.find(R"("results":[{)") != std::string::npos) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << answer;
  }

  // Until the engine holds every expected message once and the status says the history is
  // complete, reading the snapshots on the way and searching the engine every second meanwhile: a
  // search that fails while the status says complete is a fault. A search of an index the engine
  // has set aside (404) is no failure: the index is being made again.
  ::testing::AssertionResult recovers(const std::set<std::string>& expected, std::chrono::seconds bound) {
    const std::string index = search::user_index_id(boost::uuids::nil_uuid());
    const std::multiset<std::string> wanted(expected.begin(), expected.end());
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::size_t held = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      ui.next_snapshot([](const AppSnapshot&) { return false; }, 1s);
      const bool complete = ui.last() && ui.last()->local.kind == StatusKind::local_index_complete &&
                            ui.last()->local.index_metrics.changing == 0 && ui.last()->local.index_metrics.errors == 0 &&
                            ui.last()->activities.scan == desktop::Activity::idle;
      const std::string answer = testing::http_exchange(service.quickwit_port(), "GET",
                                                        "/api/v1/" + index + "/search?query=kind:message&max_hits=100000");
      if (answer.rfind("HTTP/1.1 5", 0) == 0 && complete) {
        return ::testing::AssertionFailure() << "the status says complete while a search fails: " << answer << "\n"
                                             << read_file(service.state_dir() / "state.quickwit/quickwit.log");
      }
      if (answer.rfind("HTTP/1.1 200", 0) != 0) continue;
      auto ids = indexed_ids(service);
      held = ids ? ids->size() : 0;
      if (complete && ids == wanted) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the index holds " << held << " messages of " << expected.size()
                                         << "; last status " << ui.last_line() << "\n"
                                         << read_file(service.state_dir() / "state.quickwit/quickwit.log");
  }

  void quit() {
    ui.quit();
    EXPECT_EQ(service.wait_exit(), 0) << read_file(service.log());
  }
};

// A word of the first indexed message's text, for an agent to search.
std::string a_word(const Service& service) {
  const std::string index = search::user_index_id(boost::uuids::nil_uuid());
  auto body = boost::json::parse(testing::http_body(
      testing::http_exchange(service.quickwit_port(), "GET", "/api/v1/" + index + "/search?query=kind:message&max_hits=1")));
  std::string text(body.at("hits").at(0).at("text").as_string());
  std::string word;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c))) {
      word += c;
    } else if (word.size() >= 4) {
      break;
    } else {
      word.clear();
    }
  }
  return word;
}

void overwrite(const fs::path& file, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// What is set aside after the damage: the index's folder, its metastore file, or the state file.
enum class Aside { folder, record, state };

struct DamageCase {
  std::string name;
  std::function<void(const fs::path& index, const fs::path& record, const fs::path& state)> damage;
  Aside aside;
};

const DamageCase kShardGarbled{
    "shard header garbled",
    [](const fs::path& index, const fs::path&, const fs::path&) {
      overwrite(index / "index-3.sqlite3", "not a database, garbled");
    },
    Aside::folder};
const DamageCase kRecordTruncated{
    "metastore file truncated",
    [](const fs::path&, const fs::path& record, const fs::path&) { fs::resize_file(record, fs::file_size(record) / 2); },
    Aside::record};

// Runs the service over a home of generated chats, damages what it saved between two runs, and
// checks that the second run indexes every message once and keeps the damaged part beside. `env`
// and `args` are the runs' (the engine binary, say).
void damage_between_runs(const DamageCase& c, const std::map<std::string, std::string>& env = {},
                         const std::function<std::vector<std::string>(const fs::path& root)>& args = {}) {
  SCOPED_TRACE(c.name);
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  norvane::testing::write_chat_home(home, 25, 12'000);
  fs::create_directories(root.path() / "ui-1");
  fs::create_directories(root.path() / "ui-2");
  const auto digests = chat_digests(home);
  const auto expected = expected_ids(digests);
  ASSERT_GT(expected.size(), 100u);
  const std::vector<std::string> extra = args ? args(root.path()) : std::vector<std::string>{};

  const fs::path state = home / ".local/share/norvane";
  const fs::path index = state / "state.search/00000000-0000-0000-0000-000000000000/index";
  const fs::path record =
      state / "state.quickwit/metastore" / (search::user_index_id(boost::uuids::nil_uuid()) + ".json");
  {
    ServiceRun first(root.path() / "ui-1", home, env, extra);
    ASSERT_TRUE(first.indexes(expected));
    first.quit();
  }
  ASSERT_TRUE(fs::exists(index / "index-3.sqlite3"));
  ASSERT_TRUE(fs::exists(record));
  c.damage(index, record, state / "state.json");

  ServiceRun second(root.path() / "ui-2", home, env, extra);
  ASSERT_TRUE(second.indexes(expected));
  // The state file holds no receipt of the index: nothing of it is indexed again.
  if (c.aside != Aside::state) {
    EXPECT_TRUE(second.indexing) << "the run never showed the history being indexed";
  }
  EXPECT_TRUE(second.agents_find(a_word(second.service)));
  second.quit();

  // The damaged part is kept beside its place, and the chats are as they were.
  const fs::path aside = c.aside == Aside::folder ? index : c.aside == Aside::record ? record : state / "state.json";
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(aside.parent_path())) {
    if (entry.path().filename().native().starts_with(aside.filename().native() + ".damaged-")) {
      kept.push_back(entry.path());
    }
  }
  EXPECT_EQ(kept.size(), 1u) << read_file(state / "state.quickwit/quickwit.log") << read_file(state / "norvane.log");
  EXPECT_EQ(chat_digests(home), digests);
}

TEST(IndexDamageEndToEnd, DamageBetweenRunsIsSetAsideAndEveryMessageIndexedAgainOnce) {
  const std::vector<DamageCase> cases = {
      {"shard emptied",
       [](const fs::path& index, const fs::path&, const fs::path&) { fs::resize_file(index / "index-2.sqlite3", 0); },
       Aside::folder},
      {"shard cut short",
       [](const fs::path& index, const fs::path&, const fs::path&) {
         fs::resize_file(index / "index.sqlite3", fs::file_size(index / "index.sqlite3") / 2);
       },
       Aside::folder},
      {"shard deleted",
       [](const fs::path& index, const fs::path&, const fs::path&) { fs::remove(index / "index-1.sqlite3"); },
       Aside::folder},
      kShardGarbled,
      {"index folder deleted", [](const fs::path& index, const fs::path&, const fs::path&) { fs::remove_all(index); },
       Aside::record},
      kRecordTruncated,
  };
  for (const auto& c : cases) damage_between_runs(c);
}

// Where the file system refuses the no-replace rename (NFS, eCryptfs, some FUSE), as the fault
// injector makes it for the service, its worker and, through a wrapper, the engine: the damaged
// parts are set aside all the same.
TEST(IndexDamageEndToEnd, DamageIsSetAsideWhereTheNoReplaceRenameIsRefused) {
  const std::string injector = std::string(NORVANE_BIN_DIR) + "/fault-inject.so";
  const std::string asan = "verify_asan_link_order=0:detect_leaks=0";
  const std::map<std::string, std::string> env = {
      {"LD_PRELOAD", injector}, {"FAULT_NO_RENAME2", "1"}, {"ASAN_OPTIONS", asan}};
  // The worker starts the engine with an environment of its own: a wrapper gives it the injector.
  auto engine = [&](const fs::path& root) {
    const fs::path wrapper = root / "quickwit-without-rename2";
    std::ofstream(wrapper) << "#!/bin/sh\nLD_PRELOAD=" << injector << " FAULT_NO_RENAME2=1 ASAN_OPTIONS=" << asan
                           << " exec " << NORVANE_BIN_DIR << "/e2e/quickwit \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    return std::vector<std::string>{"--quickwit-binary", wrapper.string()};
  };
  const DamageCase state_garbled{
      "state.json garbled",
      [](const fs::path&, const fs::path&, const fs::path& state) {
        std::ofstream(state, std::ios::trunc) << "{\"version\":2,\"traces\":{\"codex/0199";
      },
      Aside::state};
  for (const DamageCase& c : {kShardGarbled, kRecordTruncated, state_garbled}) damage_between_runs(c, env, engine);
}

// The folder of the guest's index, and the kept copies beside it.
std::vector<fs::path> kept_indexes(const fs::path& index) {
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(index.parent_path())) {
    if (entry.path().filename().native().starts_with("index.damaged-")) kept.push_back(entry.path());
  }
  return kept;
}

// Damage made while the service runs: a shard cut (SQLite writes changed pages back past the cut,
// and the file grows again with empty pages between them) while a chat is added, then one restart;
// a shard deleted while no chat changes. Either way the engine sets the index aside once, every
// message ends up searchable once, and no search fails while the status says the history is
// complete.
TEST(IndexDamageEndToEnd, DamageWhileRunningIsSetAsideAndEveryMessageIndexedAgainOnce) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& index, const fs::path& home)> damage;
    bool restart;
  };
  const std::vector<Case> cases = {
      {"shard cut while running, a chat added, one restart",
       [](const fs::path& index, const fs::path& home) {
         fs::resize_file(index / "index-2.sqlite3", fs::file_size(index / "index-2.sqlite3") / 2);
         const fs::path added = home / ".claude/projects/-p1/c999.jsonl";
         std::ofstream(added, std::ios::binary)
             << norvane::testing::chat_file(12'000, 999, norvane::testing::claude_code_line);
       },
       true},
      {"shard deleted while running, no chat changing",
       [](const fs::path& index, const fs::path&) { fs::remove(index / "index-1.sqlite3"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    norvane::testing::TemporaryDirectory root;
    const fs::path home = root.path() / "home";
    norvane::testing::write_chat_home(home, 25, 12'000);
    for (const char* ui : {"ui-1", "ui-2", "ui-3"}) fs::create_directories(root.path() / ui);
    const fs::path index = home / ".local/share/norvane/state.search/00000000-0000-0000-0000-000000000000/index";

    // The engine writes its logs into the shards when it stops: the second run's damage then
    // reaches the indexed pages, not only a log that would cover them.
    auto run = std::make_unique<ServiceRun>(root.path() / "ui-1", home);
    ASSERT_TRUE(run->indexes(expected_ids(chat_digests(home))));
    run->quit();
    run = std::make_unique<ServiceRun>(root.path() / "ui-2", home);
    ASSERT_TRUE(run->indexes(expected_ids(chat_digests(home))));
    c.damage(index, home);
    // The engine keeps its readers open until no search has come for its idle release; only the
    // search after that opens the damage. Nothing outside the engine shows the release, so wait it out.
    std::this_thread::sleep_for(norvane::search_engine::IndexStore::kIdleRelease + 1s);
    const auto digests = chat_digests(home);
    const auto expected = expected_ids(digests);
    if (c.restart) {
      // The pass that indexes the added chat ends before the restart.
      ASSERT_TRUE(run->ui.next_snapshot(
          [](const AppSnapshot& s) {
            const bool ended =
                s.local.kind == StatusKind::local_index_complete || s.local.kind == StatusKind::local_index_failed;
            return ended && s.local.index_metrics.changing == 0 && s.local.index_metrics.checked == 26;
          },
          120s))
          << run->ui.last_line();
      run->quit();
      run = std::make_unique<ServiceRun>(root.path() / "ui-3", home);
      ASSERT_TRUE(run->ui.accept());
    }
    EXPECT_TRUE(run->recovers(expected, 240s));
    EXPECT_TRUE(run->agents_find(a_word(run->service)));
    run->quit();
    EXPECT_EQ(kept_indexes(index).size(), 1u) << read_file(home / ".local/share/norvane/state.quickwit/quickwit.log");
    EXPECT_EQ(chat_digests(home), digests);
  }
}

// The index made unusable while the service runs and only the agents search (no panel search, no
// chat changing): the agents' search sees the index gone and has it made again at once, as the
// panel's does. The status never says complete for long while a word of the history is not found,
// and the history is whole again within a bound.
TEST(IndexDamageEndToEnd, AnIndexGoneOrUnopenableWhileOnlyAgentsSearchIsMadeAgainAtOnce) {
  struct Case {
    std::string name;
    std::function<void(const fs::path& index)> damage;
    std::string reason;  // as the engine logs it
  };
  const std::vector<Case> cases = {
      {"index folder deleted", [](const fs::path& index) { fs::remove_all(index); }, "its folder is missing"},
      {"a folder in a shard's place",
       [](const fs::path& index) {
         fs::remove(index / "index-1.sqlite3");
         fs::create_directory(index / "index-1.sqlite3");
       },
       "index-1.sqlite3 is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    norvane::testing::TemporaryDirectory root;
    const fs::path home = root.path() / "home";
    norvane::testing::write_chat_home(home, 25, 12'000);
    fs::create_directories(root.path() / "ui");
    const fs::path index = home / ".local/share/norvane/state.search/00000000-0000-0000-0000-000000000000/index";
    const auto expected = expected_ids(chat_digests(home));
    ServiceRun run(root.path() / "ui", home);
    ASSERT_TRUE(run.indexes(expected));
    const std::string word = a_word(run.service);
    ASSERT_TRUE(run.agents_find(word));
    c.damage(index);

    // An agent searches every few seconds, slower than the engine keeps its readers open (2 s
    // after the last search), so that each search opens what is left of the index.
    run.ui.next_snapshot([](const AppSnapshot&) { return false; }, 3s);
    const auto deadline = std::chrono::steady_clock::now() + 240s;
    std::optional<std::chrono::steady_clock::time_point> complete_unfound_since;
    bool whole = false;
    while (!whole && std::chrono::steady_clock::now() < deadline) {
      const bool found = static_cast<bool>(run.agents_find(word));
      const auto now = std::chrono::steady_clock::now();
      const bool complete = run.ui.last() && run.ui.last()->local.kind == StatusKind::local_index_complete &&
                            run.ui.last()->local.index_metrics.changing == 0;
      if (complete && !found) {
        if (!complete_unfound_since) complete_unfound_since = now;
        ASSERT_LE(now - *complete_unfound_since, 15s)
            << "the status says complete while the agents find nothing; last status " << run.ui.last_line() << "\n"
            << read_file(home / ".local/share/norvane/state.quickwit/quickwit.log");
      } else {
        complete_unfound_since.reset();
      }
      whole = complete && found && run.ui.last()->local.index_metrics.errors == 0 &&
              indexed_ids(run.service) == std::multiset<std::string>(expected.begin(), expected.end());
      // The snapshots read meanwhile keep the status current.
      run.ui.next_snapshot([](const AppSnapshot&) { return false; }, 3s);
    }
    EXPECT_TRUE(whole) << "the history was not whole again; last status " << run.ui.last_line() << "\n"
                       << read_file(home / ".local/share/norvane/state.quickwit/quickwit.log");
    // The engine found the damage while it ran, as an agent's search opened it.
    EXPECT_NE(read_file(home / ".local/share/norvane/state.quickwit/quickwit.log").find("is damaged (" + c.reason),
              std::string::npos)
        << read_file(home / ".local/share/norvane/state.quickwit/quickwit.log");
    run.quit();
  }
}

// A shard damaged before each of three starts: each start sets the index aside and indexes every
// chat again, and only the newest set-aside copy is kept beside the index.
TEST(IndexDamageEndToEnd, DamageBeforeThreeStartsLeavesOneSetAsideCopy) {
  norvane::testing::TemporaryDirectory root;
  const fs::path home = root.path() / "home";
  norvane::testing::write_chat_home(home, 25, 12'000);
  const auto expected = expected_ids(chat_digests(home));
  const fs::path index = home / ".local/share/norvane/state.search/00000000-0000-0000-0000-000000000000/index";
  for (int start = 0; start <= 3; ++start) {
    SCOPED_TRACE(start);
    if (start > 0) overwrite(index / "index-3.sqlite3", "not a database, garbled " + std::to_string(start));
    const fs::path ui = root.path() / ("ui-" + std::to_string(start));
    fs::create_directories(ui);
    ServiceRun run(ui, home);
    ASSERT_TRUE(run.indexes(expected));
    run.quit();
    EXPECT_EQ(kept_indexes(index).size(), start == 0 ? 0u : 1u)
        << read_file(home / ".local/share/norvane/state.quickwit/quickwit.log");
  }
  // The copy kept is the last one set aside.
  const auto kept = kept_indexes(index);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0] / "index-3.sqlite3").substr(0, 25), "not a database, garbled 3");
}

}  // namespace
}  // namespace norvane::macos
