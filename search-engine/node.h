#pragma once

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "search-engine/http_error.h"
#include "search-engine/index_place.h"
#include "search-engine/index_store.h"
#include "search-engine/node_config.h"

namespace norvane::search_engine {

// The node's indexes: their metadata in the metastore directory (one JSON file per index) and
// their open stores.
class Node {
 public:
  // Where the node says what it found wrong with its indexes, one line at a time.
  using Log = std::function<void(const std::string&)>;

  // Opens every index of the metastore. An index whose record or storage is damaged, or stands
  // where something else than its folder and files is, is set aside (kept beside its place, see
  // set_aside.h; only the newest copy of each is kept) and left out, as is one that cannot be
  // opened for want of descriptors or memory; each is logged, and the others are opened.
  static Outcome<std::unique_ptr<Node>> open(NodeConfig config, Log log = [](const std::string&) {});

  const NodeConfig& config() const { return config_; }

  boost::json::array list_indexes();
  std::optional<boost::json::object> index_metadata(const std::string& index_id);
  Outcome<boost::json::object> create_index(const boost::json::value& config);
  Outcome<boost::json::object> update_index(const std::string& index_id, const boost::json::value& config);
  // The store of an index, or null when there is no such index.
  std::shared_ptr<IndexStore> store(const std::string& index_id);
  // What a search or an ingest that failed on `store` answers. When the index's storage turns out
  // damaged (a shard that SQLite finds malformed or not a database, or without its tables; a shard
  // or the folder gone, or something else in its place), the index is set aside as at start, and
  // the answer is that it is not found: its next creation starts afresh, and its documents are
  // sent again. Else `error`.
  HttpError failed_use(const std::string& index_id, const std::shared_ptr<IndexStore>& store, HttpError error);

  // How long the start checks an index's pages, at most (see page_damage).
  static constexpr std::chrono::milliseconds kPageCheckBudget{1000};
  // The most indexes whose files are open at once: each keeps about twenty descriptors. Past it,
  // the index used least recently that no request holds is closed, and opened again when next
  // used. The worker keeps an index per local history (the guest's and every account's ever
  // signed in on this computer), so their number is not limited.
  static constexpr std::size_t kMaxOpenIndexes = 8;

 private:
  struct Index {
    boost::json::object metadata;
    std::shared_ptr<IndexStore> store;  // null while closed
    std::uint64_t last_used = 0;        // of use_clock_
  };

  Node(NodeConfig config, Log log) : config_(std::move(config)), log_(std::move(log)) {}
  void load(const std::filesystem::path& metastore_file);
  // Sets a damaged file of the engine's aside (see set_aside.h; only the newest copy is kept), and
  // says so for the log.
  static std::string set_aside(const std::filesystem::path& path);
  // The same for the folder at an index's canonical place, moved through the folder holding it
  // (opened name by name, see IndexPlaces::open_parent).
  std::string set_aside_place(const std::string& place) const;
  Outcome<void> save(const std::string& index_id, const boost::json::object& metadata);
  // Closes indexes used least recently that no request holds, until fewer than kMaxOpenIndexes
  // are open. Called with mutex_ held.
  void make_room();
  // The store of an index, opened again if closed; null when it cannot be. Called with mutex_ held.
  std::shared_ptr<IndexStore> opened(const std::string& index_id, Index& index);

  NodeConfig config_;
  std::optional<IndexPlaces> places_;  // set once opened
  Log log_;
  std::mutex mutex_;  // guards indexes_ and the metastore files
  std::map<std::string, Index> indexes_;
  std::uint64_t use_clock_ = 0;  // guarded by mutex_
};

bool is_valid_index_id(std::string_view id);

}  // namespace norvane::search_engine
