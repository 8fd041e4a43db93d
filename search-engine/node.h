#pragma once

#include <boost/json.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "search-engine/http_error.h"
#include "search-engine/index_place.h"
#include "search-engine/index_store.h"
#include "search-engine/node_config.h"
#include "search-engine/open_stores.h"
#include "search-engine/set_aside_index.h"

namespace norvane::search_engine {

// The node's indexes: their metadata in the metastore directory (one JSON file per index) and
// their open stores.
class Node {
 public:
  // Where the node says what it found wrong with its indexes, one line at a time.
  using Log = std::function<void(const std::string&)>;

  // Opens every index of the metastore, as when used (see `store`). An index whose record or
  // storage is damaged, or stands where something else than its folder and files is, is set aside
  // (kept beside its place, see set_aside.h; only the newest copy of each is kept) and left out;
  // one that cannot be opened for now (for want of descriptors or memory) is opened when next
  // used. Each is logged, and the others are opened.
  static Outcome<std::unique_ptr<Node>> open(NodeConfig config, Log log = [](const std::string&) {});
  // The same in two steps: the metastore's records, then the opening of every index. What opens
  // nothing in between (the server's own sockets) takes its descriptors before the indexes.
  static Outcome<std::unique_ptr<Node>> load(NodeConfig config, Log log = [](const std::string&) {});
  void open_all();

  const NodeConfig& config() const { return config_; }

  boost::json::array list_indexes();
  std::optional<boost::json::object> index_metadata(const std::string& index_id);
  Outcome<boost::json::object> create_index(const boost::json::value& config);
  Outcome<boost::json::object> update_index(const std::string& index_id, const boost::json::value& config);
  // The store of an index, opened again if closed (see OpenStores) with the checks of a start: an
  // index found damaged then is set aside, and is not found (404), as in `failed_use`. 404 when
  // there is no such index; 500 when it cannot be opened for now (logged once until it opens).
  Outcome<std::shared_ptr<IndexStore>> store(const std::string& index_id);
  // What a search or an ingest that failed on `store` answers. When the index's storage turns out
  // damaged (a shard that SQLite finds malformed or not a database, or without its tables; a shard
  // or the folder gone, or something else in its place), the index is set aside as at start, and
  // the answer is that it is not found: its next creation starts afresh, and its documents are
  // sent again. Else `error`.
  HttpError failed_use(const std::string& index_id, const std::shared_ptr<IndexStore>& store, HttpError error);
  // When a use of an index's store ran short of descriptors or memory: closes the other indexes
  // that no request holds, and says whether any was, so that the use may be tried again.
  bool make_room_for(const std::string& index_id, const std::shared_ptr<IndexStore>& store);

  // How long opening an index checks its pages, at most (see page_damage).
  static constexpr std::chrono::milliseconds kPageCheckBudget{1000};

 private:
  struct Index {
    boost::json::object metadata;
    std::string place;               // canonical
    std::filesystem::path record;    // the metastore file
    std::shared_ptr<OpenStores::Slot> slot;
    bool unopened = false;           // a failure to open it again was logged, and it has not opened since
    std::shared_ptr<std::mutex> updating = std::make_shared<std::mutex>();
  };
  // A log line about what was set aside, said once its older copies are removed, without mutex_.
  struct SetAsideLine {
    std::string head;
    std::vector<SetAside> asides;
    std::string tail;
  };

  Node(NodeConfig config, Log log) : config_(std::move(config)), log_(std::move(log)) {}
  void load(const std::filesystem::path& metastore_file);
  // Opens an index's store again, after the limit closed it.
  Outcome<std::unique_ptr<IndexStore>> reopen(const std::string& index_id,
                                              const std::shared_ptr<OpenStores::Slot>& slot);
  // Removes a damaged index from the table and sets its folder and record aside. Called with
  // mutex_ held; the line is said after.
  SetAsideLine drop_damaged(std::map<std::string, Index>::iterator it, const std::string& damage);
  // Whether an older set-aside copy is no copy to remove: an index uses or holds it, or it is
  // being removed already. Called with mutex_ held.
  bool in_use(const std::filesystem::path& copy) const;
  InUse in_use_here() const;
  // Reserves a set-aside's older copies until they are removed: no index is created there
  // meanwhile. Called with mutex_ held.
  SetAside reserved(SetAside aside);
  // Removes the older copies, logs the line and lets their reservations go. Called without mutex_.
  void say(SetAsideLine line);
  std::filesystem::path record(const std::string& index_id) const;
  Outcome<void> save(const std::filesystem::path& record, const boost::json::object& metadata);

  NodeConfig config_;
  std::optional<IndexPlaces> places_;  // set once opened
  Log log_;
  OpenStores stores_;
  // Guards indexes_, creating_, removing_ and the metastore files. Never held while a store opens
  // or closes, nor while older copies of a set-aside index are removed.
  std::mutex mutex_;
  std::map<std::string, Index> indexes_;
  std::map<std::string, std::string> creating_;  // index id to canonical place, while it is created
  std::vector<std::filesystem::path> removing_;   // older set-aside copies being removed
  std::condition_variable settled_;               // a creation or a removal ended
};

bool is_valid_index_id(std::string_view id);

}  // namespace norvane::search_engine
