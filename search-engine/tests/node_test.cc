#include "search-engine/node.h"

#include <fcntl.h>
#include <limits.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "common/set_aside.h"
#include "common/tests/temporary_directory.h"
#include "common/tests/test_data.h"
#include "search-engine/index_folder.h"

namespace norvane::search_engine {
namespace {

using norvane::testing::read_test_data;

namespace fs = std::filesystem;
namespace json = boost::json;

// A node over a temporary metastore and index root, reopened as the engine's next run would be,
// with what it logs kept.
class NodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_.metastore_dir = (root_.path() / "metastore").string();
    config_.default_index_root = "file://" + (root_.path() / "indexes").string();
    reopen();
  }

  void reopen() {
    node_.reset();
    log_.clear();
    auto opened = Node::open(config_, [this](const std::string& line) { log_ += line + "\n"; });
    ASSERT_TRUE(opened) << opened.error().message;
    node_ = std::move(opened).value();
  }

  // Creates an index from the fixture's configuration under another id, and ingests the fixture's
  // six messages into it.
  void create(const std::string& index_id) {
    json::object config = json::parse(read_test_data("index_config.json")).as_object();
    config["index_id"] = index_id;
    auto created = node_->create_index(config);
    ASSERT_TRUE(created) << created.error().message;
    auto store = node_->store(index_id);
    ASSERT_TRUE(store) << store.error().message;
    ASSERT_EQ((*store)->ingest(read_test_data("messages.ndjson"), Commit::auto_commit).value(), 6u);
  }

  std::uint64_t count(const std::string& index_id) {
    auto store = node_->store(index_id);
    if (!store) return 0;
    return (*store)->search(SearchRequest{"*", 0, 0, std::nullopt}).value().num_hits;
  }

  // Uses as many other indexes as may be open at once (created empty when missing), so that the
  // indexes used before them are closed.
  void use_others() {
    json::object config = json::parse(read_test_data("index_config.json")).as_object();
    for (std::size_t i = 0; i < OpenStores::kLimit; ++i) {
      const std::string id = "user-other-" + std::to_string(i);
      config["index_id"] = id;
      if (!node_->index_metadata(id)) {
        ASSERT_TRUE(node_->create_index(config));
      }
      ASSERT_TRUE(node_->store(id));
    }
  }

  fs::path folder(const std::string& index_id) const { return root_.path() / "indexes" / index_id; }
  fs::path record(const std::string& index_id) const { return root_.path() / "metastore" / (index_id + ".json"); }

  // The paths that were set aside from `path`.
  static std::vector<fs::path> set_aside_from(const fs::path& path) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(path.parent_path())) {
      if (is_set_aside_name(entry.path().filename().native(), path.filename().native())) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  // In memory where one is mounted: every creation, commit and close syncs files.
  norvane::testing::TemporaryDirectory root_{norvane::testing::TemporaryDirectory::Medium::memory};
  NodeConfig config_;
  std::unique_ptr<Node> node_;
  std::string log_;
};

void overwrite(const fs::path& file, off_t at, const std::string& bytes) {
  int fd = ::open(file.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// A path of `length` bytes below `base`, in names of at most 200 bytes.
std::string path_of_length(const fs::path& base, std::size_t length) {
  std::string path = base.string();
  while (path.size() < length) {
    std::size_t name = std::min<std::size_t>(200, length - path.size() - 1);
    if (length - path.size() - 1 - name == 1) --name;  // no name of none after it
    path += "/" + std::string(name, 'a');
  }
  return path;
}

struct DamageCase {
  std::string name;
  std::function<void(const fs::path& folder)> damage;
  std::string reason;  // as the log gives it
};

// Damage made to an index's folder between two runs, or while the limit of open indexes had it
// closed: the index is not opened as a new, empty one that searches find fewer documents in. It is
// set aside with its record and left out, said once in the log, so that the next creation (the
// worker's, which then indexes everything again) starts afresh; the other index opens as it was.
TEST_F(NodeTest, ADamagedIndexIsSetAsideAndCreatedAfreshWhileTheOthersOpen) {
  const std::vector<DamageCase> cases = {
      {"shard emptied", [](const fs::path& f) { fs::resize_file(f / "index-2.sqlite3", 0); },
       "index-2.sqlite3 is empty"},
      {"shard cut short",
       [](const fs::path& f) { fs::resize_file(f / "index.sqlite3", fs::file_size(f / "index.sqlite3") / 2); },
       "index.sqlite3 is cut short"},
      {"first shard deleted", [](const fs::path& f) { fs::remove(f / "index.sqlite3"); }, "index.sqlite3 is missing"},
      {"shard deleted", [](const fs::path& f) { fs::remove(f / "index-3.sqlite3"); }, "index-3.sqlite3 is missing"},
      {"folder deleted", [](const fs::path& f) { fs::remove_all(f); }, "its folder is missing"},
      {"header garbled", [](const fs::path& f) { overwrite(f / "index-1.sqlite3", 0, "garbage, not SQLite!"); },
       "index-1.sqlite3 does not start with a database header"},
      {"schema page garbled",
       [](const fs::path& f) { overwrite(f / "index-1.sqlite3", 100, std::string(3000, '\x5a')); },
       "index-1.sqlite3 is damaged: "},
      {"pages after the first garbled",
       [](const fs::path& f) {
         // The schema on the first page reads whole; the tables' pages, the full-text one's
         // configuration among them, do not.
         const fs::path shard = f / "index-2.sqlite3";
         std::string garbage(fs::file_size(shard) - 4096, '\0');
         std::minstd_rand bytes(7);
         for (char& c : garbage) c = static_cast<char>(bytes());
         overwrite(shard, 4096, garbage);
       },
       "index-2.sqlite3 is damaged: "},
      {"FIFO in a shard's place",
       [](const fs::path& f) {
         fs::remove(f / "index-1.sqlite3");
         ASSERT_EQ(::mkfifo((f / "index-1.sqlite3").c_str(), 0600), 0);
       },
       "index-1.sqlite3 is not a file"},
      {"folder in a shard's place",
       [](const fs::path& f) {
         fs::remove(f / "index-1.sqlite3");
         fs::create_directory(f / "index-1.sqlite3");
       },
       "index-1.sqlite3 is not a file"},
      {"file in the folder's place",
       [](const fs::path& f) {
         fs::remove_all(f);
         std::ofstream(f) << "not a folder";
       },
       "its folder is not a directory"},
  };
  for (const bool closed : {false, true}) {
    for (const auto& c : cases) {
    SCOPED_TRACE(std::string(closed ? "closed, " : "between runs, ") + c.name);
    create("user-damaged");
    create("user-intact");
    if (closed) {
      use_others();
      ASSERT_EQ(count("user-intact"), 6u);
    } else {
      node_.reset();  // as the engine ends: the logs are copied back and removed
    }
    c.damage(folder("user-damaged"));
    const bool folder_left = fs::exists(folder("user-damaged"));
    if (closed) {
      for (int use = 0; use < 3; ++use) {
        auto store = node_->store("user-damaged");
        ASSERT_FALSE(store) << "opened again as it is";
        EXPECT_EQ(store.error().status, 404u) << store.error().message;
      }
    } else {
      reopen();
    }

    EXPECT_FALSE(node_->index_metadata("user-damaged"));
    EXPECT_EQ(node_->list_indexes().size(), closed ? 1 + OpenStores::kLimit : 1u);
    EXPECT_EQ(count("user-intact"), 6u);
    EXPECT_NE(log_.find("index `user-damaged` is damaged (" + c.reason), std::string::npos) << log_;
    EXPECT_EQ(log_.find("user-damaged", log_.find('\n')), std::string::npos) << "said more than once: " << log_;
    EXPECT_EQ(set_aside_from(record("user-damaged")).size(), 1u) << log_;
    EXPECT_FALSE(fs::exists(record("user-damaged")));
    EXPECT_EQ(set_aside_from(folder("user-damaged")).size(), folder_left ? 1u : 0u) << log_;
    EXPECT_FALSE(fs::exists(folder("user-damaged")));

    // Created again, it is empty, takes documents and keeps them over the next run.
    json::object config = json::parse(read_test_data("index_config.json")).as_object();
    config["index_id"] = "user-damaged";
    ASSERT_TRUE(node_->create_index(config));
    EXPECT_EQ(count("user-damaged"), 0u);
    ASSERT_EQ(
        node_->store("user-damaged").value()->ingest(read_test_data("messages.ndjson"), Commit::auto_commit).value(),
        6u);
    reopen();
    EXPECT_EQ(count("user-damaged"), 6u) << log_;
    EXPECT_EQ(log_, "");

    // All but the other indexes, which the next case uses again.
    node_.reset();
    for (const char* folder : {"indexes", "metastore"}) {
      for (const auto& entry : fs::directory_iterator(root_.path() / folder)) {
        if (!entry.path().filename().native().starts_with("user-other-")) fs::remove_all(entry.path());
      }
    }
    reopen();
    }
  }
}

// The node's own record of an index, damaged: set aside, the index left out and the others
// opened. The index's folder is kept where it is; creating the index again takes it as it was.
TEST_F(NodeTest, AnUnreadableMetastoreFileIsSetAsideAndTheOthersOpen) {
  const std::string uri = "file://" + folder("user-x").string();
  const std::vector<std::string> records = {
      "",
      R"({"index_uid":"user-x:1","index_con)",
      R"({"index_uid":"user-x:1"})",
      R"({"index_uid":"user-x:1","index_config":{"index_uri":")" + uri + R"("}})",
      R"({"index_uid":"user-x:1","index_config":{"index_id":7,"index_uri":")" + uri + R"("}})",
      R"({"index_uid":"user-x:1","index_config":{"index_id":"user-x"}})",
      R"({"index_uid":"user-x:1","index_config":{"index_id":"user-x","index_uri":7}})",
      R"({"index_uid":"user-x:1","index_config":{"index_id":"user-x","index_uri":"s3://bucket/x"}})",
  };
  create("user-intact");
  create("user-x");
  for (const auto& text : records) {
    SCOPED_TRACE(text);
    node_.reset();
    std::ofstream(record("user-x"), std::ios::trunc) << text;
    reopen();
    EXPECT_FALSE(node_->index_metadata("user-x"));
    EXPECT_EQ(count("user-intact"), 6u);
    EXPECT_NE(log_.find("unreadable metastore file " + record("user-x").string()), std::string::npos) << log_;
    auto aside = set_aside_from(record("user-x"));
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(norvane::testing::read_whole_file(aside[0]), text);
    fs::remove(aside[0]);

    json::object config = json::parse(read_test_data("index_config.json")).as_object();
    config["index_id"] = "user-x";
    ASSERT_TRUE(node_->create_index(config));
    EXPECT_EQ(count("user-x"), 6u);
  }
  // A FIFO in the record's place holds no start: it is set aside as unreadable.
  node_.reset();
  fs::remove(record("user-x"));
  ASSERT_EQ(::mkfifo(record("user-x").c_str(), 0600), 0);
  reopen();
  EXPECT_FALSE(node_->index_metadata("user-x"));
  EXPECT_EQ(count("user-intact"), 6u);
  EXPECT_NE(log_.find("unreadable metastore file " + record("user-x").string()), std::string::npos) << log_;
  EXPECT_EQ(set_aside_from(record("user-x")).size(), 1u);
}

// Every damage found keeps the index beside its place, but only the copy set aside last: each is a
// whole index, and a shard that keeps being damaged must not fill the disk. Found at start or while
// the index is used, alike.
TEST_F(NodeTest, OnlyTheNewestSetAsideCopyOfAnIndexIsKept) {
  json::object config = json::parse(read_test_data("index_config.json")).as_object();
  config["index_id"] = "user-damaged";
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      create("user-damaged");
    } else {
      ASSERT_TRUE(node_->create_index(config));
      ASSERT_EQ(
          node_->store("user-damaged").value()->ingest(read_test_data("messages.ndjson"), Commit::auto_commit).value(),
          6u);
    }
    std::ofstream(folder("user-damaged") / "mark") << round;
    if (round == 2) {
      // While running: a folder where a shard was, found by the next search.
      fs::remove(folder("user-damaged") / "index-2.sqlite3");
      fs::create_directory(folder("user-damaged") / "index-2.sqlite3");
      auto store = node_->store("user-damaged").value();
      auto found = store->search(SearchRequest{"*", 0, 0, std::nullopt});
      ASSERT_FALSE(found);
      EXPECT_EQ(node_->failed_use("user-damaged", store, found.error()).status, 404u);
    } else {
      node_.reset();
      fs::resize_file(folder("user-damaged") / "index-3.sqlite3", 0);
      reopen();
    }
    EXPECT_FALSE(node_->index_metadata("user-damaged")) << log_;
    auto kept = set_aside_from(folder("user-damaged"));
    ASSERT_EQ(kept.size(), 1u) << log_;
    EXPECT_EQ(norvane::testing::read_whole_file(kept[0] / "mark"), std::to_string(round));
    EXPECT_EQ(set_aside_from(record("user-damaged")).size(), 1u) << log_;
  }
}

// Setting an index aside removes only the copies it made itself: never an index whose folder or
// record merely has a name like theirs, nor one inside such a folder, nor a folder of anything else's.
TEST_F(NodeTest, SettingAsideRemovesOnlyItsOwnOlderCopies) {
  create("user");
  create("user.damaged-20260101T000000Z");
  create("user.json.damaged-20260101T000000Z");
  json::object config = json::parse(read_test_data("index_config.json")).as_object();
  config["index_id"] = "user-inside";
  config["index_uri"] = "file://" + (folder("user.damaged-20260102T000000Z") / "inner").string();
  ASSERT_TRUE(node_->create_index(config));
  fs::create_directories(folder("user.damaged-mine"));
  std::ofstream(folder("user.damaged-mine") / "notes") << "kept";
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    node_.reset();
    fs::resize_file(folder("user") / "index-1.sqlite3", 0);
    reopen();
    EXPECT_FALSE(node_->index_metadata("user")) << log_;
    EXPECT_EQ(set_aside_from(record("user")).size(), 1u) << log_;
    for (const std::string id :
         {"user.damaged-20260101T000000Z", "user.json.damaged-20260101T000000Z", "user-inside"}) {
      EXPECT_EQ(count(id), id == "user-inside" ? 0u : 6u) << id << "\n" << log_;
      EXPECT_TRUE(fs::exists(record(id))) << id;
    }
    EXPECT_TRUE(fs::exists(folder("user.damaged-20260102T000000Z") / "inner" / "index.sqlite3"));
    EXPECT_TRUE(fs::exists(folder("user.damaged-mine") / "notes"));
    create("user");
  }
  // The copy of the first round went, as its own.
  EXPECT_NE(log_.find("the older copy"), std::string::npos) << log_;
}

// Two creations of one index at once: the second waits for the first and finds the index there,
// as a client that is told "already exists" then looks it up.
TEST_F(NodeTest, ASecondCreationOfAnIndexFindsItMade) {
  json::object config = json::parse(read_test_data("index_config.json")).as_object();
  for (int round = 0; round < 20; ++round) {
    const std::string id = "user-twice-" + std::to_string(round);
    config["index_id"] = id;
    std::vector<std::jthread> creations;
    std::atomic<int> made{0};
    for (int k = 0; k < 2; ++k) {
      creations.emplace_back([&] {
        auto created = node_->create_index(config);
        if (created) {
          ++made;
        } else {
          EXPECT_NE(created.error().message.find("already exists"), std::string::npos) << created.error().message;
          EXPECT_TRUE(node_->index_metadata(id)) << "told it exists before it does";
        }
      });
    }
    creations.clear();
    EXPECT_EQ(made.load(), 1);
  }
}

// Whether thread `tid` of this process is asleep, as SQLite's busy handler sleeps between its tries
// of a lock.
bool sleeping(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  in >> number;
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// An index whose files take long to open (here, another connection holds its first shard's write
// lock) holds up no search of an index that is open.
TEST_F(NodeTest, OpeningAnIndexHoldsUpNoOther) {
  create("user-slow");
  create("user-open");
  use_others();
  ASSERT_EQ(count("user-open"), 6u);
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open((folder("user-slow") / "index.sqlite3").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::atomic<bool> opened{false};
  std::atomic<pid_t> opener_thread{0};
  std::thread opener([&] {
    opener_thread = ::gettid();
    EXPECT_EQ(count("user-slow"), 6u);
    opened = true;
  });
  // The opener waits on the lock once it sleeps between SQLite's tries of it (for up to 10 s).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (!(opener_thread != 0 && sleeping(opener_thread)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(sleeping(opener_thread)) << "the opener never waited on the lock";
  auto searched = std::async(std::launch::async, [&] { return count("user-open"); });
  const bool answered = searched.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  const bool still_opening = !opened;
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  opener.join();
  EXPECT_TRUE(answered) << "the search waited for the other index's opening";
  EXPECT_TRUE(still_opening) << "the other index opened before the lock was let go";
  EXPECT_EQ(searched.get(), 6u);
}

// An index's storage lies inside the folder that holds the node's own folder, by its real path,
// never in the engine's own folders nor at a file or folder of anything else's, and never at another
// index's place however spelled; a refused place is left untouched, and nothing is recorded.
TEST_F(NodeTest, RefusesIndexStorageOutsideItsFolder) {
  // The node's folder is the temporary one; the folder holding it is where storage may lie.
  config_.metastore_dir = (root_.path() / "node" / "metastore").string();
  config_.data_dir = (root_.path() / "node" / "data").string();
  config_.default_index_root = "file://" + (root_.path() / "node" / "indexes").string();
  reopen();
  norvane::testing::TemporaryDirectory elsewhere;
  fs::create_directory_symlink(elsewhere.path(), root_.path() / "link");
  fs::create_directories(root_.path() / "node" / "data");
  std::ofstream(root_.path() / "state.json") << "{}";
  fs::create_directories(root_.path() / "logs");
  std::ofstream(root_.path() / "logs" / "norvane.log") << "a line\n";
  const std::string first = (root_.path() / "search" / "one" / "index").string();
  const std::string outside = "must lie inside " + root_.path().string();
  const std::string engines = "must not be the engine's own folder";
  const std::string not_a_folder = "must be a folder, not a link or a file";
  const std::string taken = "already uses the storage";
  // The place of the longest path whose shards SQLite opens, with their logs.
  const fs::path real = fs::canonical(root_.path());
  const std::size_t longest = kLongestDatabasePath - 1 - IndexStore::shard_file(kShards - 1).size();
  struct Case {
    const char* name;
    std::string uri;
    std::string refusal;  // empty when accepted
  };
  const std::vector<Case> cases = {
      {"beside the node's folder", "file://" + first, ""},
      {"below the node's folder", "file://" + (root_.path() / "node" / "indexes" / "two").string(), ""},
      {"another folder", "file://" + (elsewhere.path() / "three").string(), outside},
      {"climbing out", "file://" + (root_.path() / "node" / ".." / ".." / "four").string(), outside},
      {"the holding folder itself", "file://" + root_.path().string(), outside},
      {"through a link leading out", "file://" + (root_.path() / "link" / "five").string(), not_a_folder},
      {"the first index's folder with /./", "file://" + root_.path().string() + "/./search/one/index", taken},
      {"the first index's folder with //", "file://" + root_.path().string() + "//search//one/index/", taken},
      {"inside the first index's folder", "file://" + first + "/inner", taken},
      {"holding the first index's folder", "file://" + (root_.path() / "search" / "one").string(), taken},
      {"the node's folder", "file://" + (root_.path() / "node").string(), engines},
      {"the metastore", "file://" + (root_.path() / "node" / "metastore").string(), engines},
      {"inside the metastore", "file://" + (root_.path() / "node" / "metastore" / "six").string(), engines},
      {"the data folder", "file://" + (root_.path() / "node" / "data").string(), engines},
      {"the node's folder, beside its indexes", "file://" + (root_.path() / "node" / "seven").string(), engines},
      {"a file of the holding folder", "file://" + (root_.path() / "state.json").string(), not_a_folder},
      {"a folder of other files", "file://" + (root_.path() / "logs").string(), "must be a new folder or an index's own"},
      {"a NUL", "file://" + root_.path().string() + "/eight" + std::string(1, '\0') + "/nine", "control character"},
      {"a line feed", "file://" + root_.path().string() + "/ten\nlines/index", "control character"},
      // Its folder could not be set aside under a longer name.
      {"a name too long", "file://" + (root_.path() / "eleven" / std::string(226, 'a')).string(),
       "longer than 225 bytes"},
      {"a path SQLite cannot open", "file://" + path_of_length(real / "twelve", longest + 1), "at most " + std::to_string(longest) + " bytes"},
      {"the longest path SQLite opens", "file://" + path_of_length(real / "thirteen", longest), ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::object config = json::parse(read_test_data("index_config.json")).as_object();
    const std::string id = "user-place" + std::to_string(n++);
    config["index_id"] = id;
    config["index_uri"] = c.uri;
    auto created = node_->create_index(config);
    EXPECT_EQ(created.ok(), c.refusal.empty()) << (created ? "" : created.error().message);
    if (c.refusal.empty() || created) continue;
    EXPECT_EQ(created.error().status, 400u);
    EXPECT_NE(created.error().message.find(c.refusal), std::string::npos) << created.error().message;
    EXPECT_FALSE(node_->index_metadata(id));
    EXPECT_FALSE(fs::exists(root_.path() / "node" / "metastore" / (id + ".json")));
  }
  // An id whose record, set aside, would not fit a file name.
  json::object config = json::parse(read_test_data("index_config.json")).as_object();
  config["index_id"] = "user-" + std::string(216, 'l');
  auto long_id = node_->create_index(config);
  ASSERT_FALSE(long_id);
  EXPECT_EQ(long_id.error().status, 400u);
  EXPECT_FALSE(fs::exists(root_.path() / "node" / "indexes" / config["index_id"].as_string().c_str()));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_FALSE(fs::exists(root_.path() / "four"));
  EXPECT_FALSE(fs::exists(root_.path() / "eight"));
  EXPECT_FALSE(fs::exists(root_.path() / "ten\nlines"));
  EXPECT_FALSE(fs::exists(root_.path() / "eleven"));
  EXPECT_FALSE(fs::exists(root_.path() / "twelve"));
  EXPECT_FALSE(fs::exists(first + "/inner"));
  EXPECT_FALSE(fs::exists(root_.path() / "node" / "seven"));
  EXPECT_TRUE(fs::is_regular_file(root_.path() / "state.json"));
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_.path() / "logs"), {}),
            std::vector<fs::path>{root_.path() / "logs" / "norvane.log"});
}

// However many indexes there are, only a few have their files open; the others are opened again
// when used, with what they hold.
TEST_F(NodeTest, KeepsFewIndexesOpenAndOpensTheOthersWhenUsed) {
  const std::size_t many = 2 * OpenStores::kLimit + 1;
  std::vector<std::shared_ptr<IndexStore>> held;
  for (std::size_t i = 0; i < many; ++i) {
    create("user-" + std::to_string(i));
    // A store in a request's hands is never closed under it.
    if (i == 0) held.push_back(node_->store("user-0").value());
  }
  EXPECT_EQ(node_->store("user-0").value(), held.front());
  held.clear();
  for (std::size_t i = 0; i < many; ++i) EXPECT_EQ(count("user-" + std::to_string(i)), 6u) << i;
  reopen();
  EXPECT_EQ(node_->list_indexes().size(), many);
  EXPECT_EQ(count("user-0"), 6u);
  EXPECT_EQ(log_, "");
}

// The limit counts the index being opened: going round as many indexes as it names opens none of
// them again (each opening of a large index takes long).
TEST_F(NodeTest, KeepsAsManyIndexesOpenAsItsLimit) {
  for (std::size_t i = 0; i < OpenStores::kLimit; ++i) create("user-" + std::to_string(i));
  std::vector<std::weak_ptr<IndexStore>> opened;
  for (std::size_t i = 0; i < OpenStores::kLimit; ++i) opened.push_back(node_->store("user-" + std::to_string(i)).value());
  for (std::size_t i = 0; i < OpenStores::kLimit; ++i) {
    EXPECT_EQ(node_->store("user-" + std::to_string(i)).value(), opened[i].lock()) << "user-" << i << " opened again";
  }
}

// The number of descriptors this process has open.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Short of descriptors for one more index, the engine closes idle ones to open it; while every
// open index is in a request's hands, it waits closed and answers 500, said once, until it opens.
TEST_F(NodeTest, ShortOfDescriptorsAnIndexOpensInPlaceOfIdleOnes) {
  for (const char* id : {"user-a", "user-b", "user-c"}) create(id);
  node_.reset();
  const std::size_t before = open_descriptors();
  reopen();
  ASSERT_EQ(count("user-a"), 6u);
  const std::size_t one_index = (open_descriptors() - before) / 3;  // with a share of user-a's readers
  node_.reset();
  // Room for one index and its readers, not two.
  const int lowest_free = ::dup(0);
  ::close(lowest_free);
  set_index_descriptor_ceiling(lowest_free + static_cast<int>(one_index + 12));
  struct Unlimited {
    ~Unlimited() { set_index_descriptor_ceiling(INT_MAX); }
  } unlimited_after;
  reopen();
  for (int round = 0; round < 2; ++round) {
    for (const char* id : {"user-a", "user-b", "user-c"}) EXPECT_EQ(count(id), 6u) << id << log_;
  }
  auto held = node_->store("user-c").value();
  for (int use = 0; use < 2; ++use) {
    auto store = node_->store("user-a");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().status, 500u);
    EXPECT_NE(store.error().message.find("index `user-a` could not be opened: "), std::string::npos)
        << store.error().message;
  }
  EXPECT_EQ(count("user-c"), 6u);
  const std::string unopened = "index `user-a` could not be opened";
  ASSERT_NE(log_.find(unopened), std::string::npos) << log_;
  EXPECT_EQ(log_.find(unopened, log_.find(unopened) + 1), std::string::npos) << "said more than once: " << log_;
  held.reset();
  EXPECT_EQ(count("user-a"), 6u);
  EXPECT_TRUE(node_->index_metadata("user-a")) << "set aside for a shortage";
}

// An index's record is replaced through a temporary file made anew: whatever stands at that name
// (a FIFO, a link) neither holds the update, and the node's lock with it, nor has the record
// written elsewhere.
TEST_F(NodeTest, ARecordIsReplacedThroughATemporaryFileOfItsOwn) {
  create("user-a");
  const fs::path temp = record("user-a").string() + ".tmp";
  const fs::path elsewhere = root_.path() / "elsewhere";
  struct Case {
    const char* name;
    std::function<void()> put;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); }},
      {"a link",
       [&] {
         std::ofstream(elsewhere) << "kept";
         fs::create_symlink(elsewhere, temp);
       }},
  };
  json::object config = json::parse(read_test_data("index_config.json")).as_object();
  config["index_id"] = "user-a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.put();
    auto updating = std::async(std::launch::async, [&] { return node_->update_index("user-a", config); });
    if (updating.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // A reader lets the blocked open go, and takes what is written.
      const int reader = ::open(temp.c_str(), O_RDONLY | O_NONBLOCK);
      updating.wait();
      ::close(reader);
      FAIL() << "the update waited on the FIFO";
    }
    auto updated = updating.get();
    EXPECT_TRUE(updated) << updated.error().message;
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  }
  std::string kept;
  std::getline(std::ifstream(elsewhere), kept);
  EXPECT_EQ(kept, "kept");
  reopen();
  EXPECT_EQ(count("user-a"), 6u) << log_;
}

}  // namespace
}  // namespace norvane::search_engine
