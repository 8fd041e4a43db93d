#include "search-engine/node.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <vector>

#include "async/unique_fd.h"
#include "common/regular_file.h"
#include "common/set_aside.h"
#include "search-engine/index_damage.h"
#include "search-engine/set_aside_index.h"
#include "search-engine/shortage.h"

namespace norvane::search_engine {

namespace json = boost::json;
namespace fs = std::filesystem;

bool is_valid_index_id(std::string_view id) {
  if (id.size() < 3 || id.size() > 255) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(id.front())) return false;
  for (char c : id) {
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '-' && c != '_' && c != '.') return false;
  }
  return true;
}

namespace {

std::string index_uid(const std::string& index_id) {
  static constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::random_device device;
  std::string uid = index_id + ":";
  for (int i = 0; i < 26; ++i) uid += kAlphabet[device() % 32];
  return uid;
}

Outcome<void> write_atomically(const fs::path& target, const std::string& bytes) {
  fs::path temp = target;
  temp += ".tmp";
  // Made anew, never opened through whatever stands at its name: a link there would have the
  // record written elsewhere, and a FIFO would hold the open (and the node's lock) until a reader
  // came. An earlier temporary file is the engine's own, left by a write cut short.
  ::unlink(temp.c_str());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return Unexpected(system_failure("could not write " + temp.string(), errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return Unexpected(system_failure("could not write " + temp.string(), error));
    }
    done += static_cast<std::size_t>(n);
  }
  bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced || ::rename(temp.c_str(), target.c_str()) != 0) {
    return internal_error("could not replace " + target.string());
  }
  int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

// Checks a configuration sent to create or update an index and returns it as stored.
Outcome<json::object> checked_config(const json::value& body) {
  if (!body.is_object()) return bad_request("the index configuration must be a JSON object");
  json::object config = body.get_object();
  const json::value* id = config.if_contains("index_id");
  if (id == nullptr || !id->is_string() || !is_valid_index_id(id->get_string())) {
    return bad_request("the index configuration needs a valid `index_id`");
  }
  if (const json::value* uri = config.if_contains("index_uri"); uri && !uri->is_string()) {
    return bad_request("`index_uri` must be a string");
  }
  NORVANE_TRY(parse_doc_mapping(config));
  return config;
}

// Makes a folder of the engine and the files in it the user's alone (0700 and 0600): those an
// engine made before it kept them so were readable by every user. Links are left alone.
void make_private(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
  ::chmod(folder.c_str(), 0700);
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.is_regular_file(ec) && !entry.is_symlink(ec)) ::chmod(entry.path().c_str(), 0600);
  }
}

}  // namespace

Outcome<std::unique_ptr<Node>> Node::open(NodeConfig config, Log log) {
  auto node = NORVANE_TRY(load(std::move(config), std::move(log)));
  node->open_all();
  return node;
}

Outcome<std::unique_ptr<Node>> Node::load(NodeConfig config, Log log) {
  std::unique_ptr<Node> node(new Node(std::move(config), std::move(log)));
  std::error_code ec;
  fs::create_directories(node->config_.metastore_dir, ec);
  if (ec) return internal_error("could not create the metastore " + node->config_.metastore_dir + ": " + ec.message());
  make_private(node->config_.metastore_dir);
  node->places_ = NORVANE_TRY(IndexPlaces::of(node->config_));
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(node->config_.metastore_dir, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec) return internal_error("could not list the metastore: " + ec.message());
  // Every index is in the table before any is opened: a damaged one set aside then never removes
  // a folder that another index uses.
  for (const fs::path& file : files) node->load(file);
  return node;
}

void Node::open_all() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, index] : indexes_) ids.push_back(id);
  }
  // Opened as when used, with the same checks; one index that cannot be used costs only itself.
  for (const std::string& id : ids) (void)store(id);
}

// Adds the index that a metastore file describes, closed. The engine wrote the file, so one that
// cannot be read as an index is damaged: it is set aside, and the index is gone until it is
// created again.
void Node::load(const fs::path& file) {
  // Opened without waiting: a FIFO in a record's place would hold the start for good.
  Result<int, std::error_code> opened = open_regular_file(file.string(), O_NOFOLLOW);
  if (!opened && opened.error().category() == std::generic_category() && is_shortage(opened.error().value())) {
    log_("metastore file " + file.string() + " is left out for now: " + opened.error().message());
    return;
  }
  std::string text;
  bool read = opened.ok();
  if (read) {
    async::UniqueFd fd(*opened);
    char chunk[65536];
    for (ssize_t n; (n = ::read(fd.get(), chunk, sizeof chunk)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        read = false;
        break;
      }
      text.append(chunk, static_cast<std::size_t>(n));
    }
  }
  boost::system::error_code parse_error;
  json::value metadata = json::parse(text, parse_error);
  auto config = [&]() -> Outcome<json::object> {
    if (!read || parse_error || !metadata.is_object()) return bad_request("it is not a JSON object");
    const json::value* index_config = metadata.get_object().if_contains("index_config");
    if (index_config == nullptr || !index_config->is_object()) return bad_request("it has no index_config");
    // A stored configuration passed the same checks when it was created, and has its storage.
    auto cfg = NORVANE_TRY(checked_config(*index_config));
    if (!cfg.contains("index_uri")) return bad_request("the index configuration needs an `index_uri`");
    NORVANE_TRY(file_uri_path(cfg.at("index_uri").get_string()));
    return cfg;
  }();
  if (!config) {
    SetAsideLine line{"unreadable metastore file " + file.string() + " (" + config.error().message + ")", {}, ""};
    line.asides.push_back(reserved(set_aside_file(file, in_use_here())));
    say(std::move(line));
    return;
  }
  std::string index_id(config->at("index_id").get_string());
  std::string directory = file_uri_path(config->at("index_uri").get_string()).value();
  // Where no index may be created, none is opened either; its files are left as they are.
  Outcome<std::string> place = places_->place(directory);
  if (!place) {
    log_("index `" + index_id + "` is left out: " + place.error().message);
    return;
  }
  if (auto other = indexes_.find(index_id); other != indexes_.end()) {
    log_("metastore file " + file.string() + " is left out: " + other->second.record.string() + " names index `" +
         index_id + "` too");
    return;
  }
  make_private(*place);
  indexes_[index_id] = Index{std::move(metadata.get_object()), *place, file, stores_.add()};
}

Outcome<std::shared_ptr<IndexStore>> Node::store(const std::string& index_id) {
  // Twice at most: an index set aside and created again meanwhile is the new one's.
  for (int attempt = 0;; ++attempt) {
    std::shared_ptr<OpenStores::Slot> slot;
    {
      std::lock_guard lock(mutex_);
      auto it = indexes_.find(index_id);
      if (it == indexes_.end()) return not_found("index `" + index_id + "` not found");
      slot = it->second.slot;
    }
    Outcome<std::shared_ptr<IndexStore>> got = stores_.get(*slot, [&] { return reopen(index_id, slot); });
    if (!got && got.error().status == 500) {
      // Tried again at each use, said once until it opens (see reopen): a shortage of descriptors
      // or memory passes, and an opening that closed idle indexes to succeed is not said at all.
      std::lock_guard lock(mutex_);
      auto it = indexes_.find(index_id);
      if (it != indexes_.end() && it->second.slot == slot && !it->second.unopened) {
        it->second.unopened = true;
        log_(got.error().message);
      }
    }
    std::shared_ptr<IndexStore> store = NORVANE_TRY(std::move(got));
    if (store) return store;
    if (attempt > 0) return not_found("index `" + index_id + "` not found");
  }
}

Outcome<std::unique_ptr<IndexStore>> Node::reopen(const std::string& index_id,
                                                  const std::shared_ptr<OpenStores::Slot>& slot) {
  auto same = [&](std::map<std::string, Index>::iterator it) {
    return it != indexes_.end() && it->second.slot == slot;
  };
  json::object config;
  std::string place;
  {
    std::lock_guard lock(mutex_);
    auto it = indexes_.find(index_id);
    if (!same(it)) return not_found("index `" + index_id + "` not found");
    config = it->second.metadata.at("index_config").as_object();
    place = it->second.place;
  }
  // A stored configuration passed the checks when it was created.
  RecordedOpen opened = open_recorded(*places_, place, NORVANE_TRY(parse_doc_mapping(config)), kPageCheckBudget);
  if (opened.damage) {
    std::optional<SetAsideLine> line;
    {
      std::lock_guard lock(mutex_);
      if (auto it = indexes_.find(index_id); same(it)) line = drop_damaged(it, *opened.damage);
    }
    if (!line) return not_found("index `" + index_id + "` not found");
    say(std::move(*line));
    return Unexpected(
        HttpError{404, "index `" + index_id + "` not found: it was damaged (" + *opened.damage + ") and set aside"});
  }
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(index_id);
  if (!same(it)) return not_found("index `" + index_id + "` not found");
  if (!opened.store) {
    return Unexpected(HttpError{500, "index `" + index_id + "` could not be opened: " + opened.store.error().message,
                                opened.store.error().passing});
  }
  it->second.unopened = false;
  return std::move(opened.store);
}

Node::SetAsideLine Node::drop_damaged(std::map<std::string, Index>::iterator it, const std::string& damage) {
  const std::string index_id = it->first;
  const Index index = it->second;
  stores_.remove(*index.slot);
  indexes_.erase(it);
  // Nothing of it is searched or written: the folder and the record are kept beside, and the next
  // creation of the index (the worker's, which then indexes everything again) starts afresh.
  SetAsideLine line{"index `" + index_id + "` is damaged (" + damage + ")", {}, "; it is created afresh when asked for"};
  line.asides.push_back(reserved(set_aside_place(*places_, index.place, in_use_here())));
  line.asides.push_back(reserved(set_aside_file(index.record, in_use_here())));
  return line;
}

bool Node::in_use(const fs::path& copy) const {
  auto uses = [&](const std::string& place) { return IndexPlaces::overlap(place, copy.string()); };
  return std::any_of(indexes_.begin(), indexes_.end(), [&](const auto& index) { return uses(index.second.place); }) ||
         std::any_of(creating_.begin(), creating_.end(), [&](const auto& created) { return uses(created.second); }) ||
         std::any_of(removing_.begin(), removing_.end(), [&](const fs::path& removed) { return removed == copy; });
}

InUse Node::in_use_here() const {
  return [this](const fs::path& copy) { return in_use(copy); };
}

SetAside Node::reserved(SetAside aside) {
  for (fs::path& copy : aside.older()) removing_.push_back(std::move(copy));
  return aside;
}

void Node::say(SetAsideLine line) {
  std::string text = std::move(line.head);
  for (SetAside& aside : line.asides) text += aside.said() + aside.remove_older();
  log_(text + line.tail);
  std::lock_guard lock(mutex_);
  for (const SetAside& aside : line.asides) {
    for (const fs::path& copy : aside.older()) {
      if (auto it = std::find(removing_.begin(), removing_.end(), copy); it != removing_.end()) removing_.erase(it);
    }
  }
  settled_.notify_all();
}

fs::path Node::record(const std::string& index_id) const {
  return fs::path(config_.metastore_dir) / (index_id + ".json");
}

json::array Node::list_indexes() {
  std::lock_guard lock(mutex_);
  json::array out;
  for (const auto& [id, index] : indexes_) out.push_back(index.metadata);
  return out;
}

std::optional<json::object> Node::index_metadata(const std::string& index_id) {
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(index_id);
  if (it == indexes_.end()) return std::nullopt;
  return it->second.metadata;
}

HttpError Node::failed_use(const std::string& index_id, const std::shared_ptr<IndexStore>& store, HttpError error) {
  if (error.status != 500 || error.passing != Passing::no) return error;
  std::string place;
  {
    std::lock_guard lock(mutex_);
    auto it = indexes_.find(index_id);
    if (it == indexes_.end() || !stores_.holds(*it->second.slot, store)) return error;
    place = it->second.place;
  }
  std::optional<std::string> damage = storage_damage(place, true);
  if (!damage) damage = database_damage(place);
  if (!damage && is_damage_error(error.message)) damage = error.message;
  if (!damage) return error;
  std::optional<SetAsideLine> line;
  {
    std::lock_guard lock(mutex_);
    auto it = indexes_.find(index_id);
    // Else another request found it first.
    if (it != indexes_.end() && stores_.holds(*it->second.slot, store)) line = drop_damaged(it, *damage);
  }
  if (!line) return HttpError{404, "index `" + index_id + "` not found"};
  say(std::move(*line));
  return HttpError{404, "index `" + index_id + "` not found: it was damaged (" + *damage + ") and set aside"};
}

bool Node::make_room_for(const std::string& index_id, const std::shared_ptr<IndexStore>& store) {
  std::shared_ptr<OpenStores::Slot> slot;
  {
    std::lock_guard lock(mutex_);
    auto it = indexes_.find(index_id);
    if (it == indexes_.end() || !stores_.holds(*it->second.slot, store)) return false;
    slot = it->second.slot;
  }
  return stores_.close_idle(*slot);
}

Outcome<void> Node::save(const fs::path& record, const json::object& metadata) {
  return write_atomically(record, json::serialize(metadata));
}

Outcome<json::object> Node::create_index(const json::value& body) {
  json::object config = NORVANE_TRY(checked_config(body));
  std::string index_id(config.at("index_id").get_string());
  // Its record, and the record set aside if it is ever damaged, must fit a file name.
  constexpr std::size_t kLongestNewId = NAME_MAX - std::string_view(".json").size() - kLongestSetAsideSuffix;
  if (index_id.size() > kLongestNewId) {
    return bad_request("an index id must be at most " + std::to_string(kLongestNewId) + " bytes long");
  }
  if (!config.contains("index_uri")) {
    std::string root = config_.default_index_root;
    while (!root.empty() && root.back() == '/') root.pop_back();
    config["index_uri"] = root + "/" + index_id;
  }
  std::string directory = NORVANE_TRY(file_uri_path(config.at("index_uri").get_string()));
  const std::string place = NORVANE_TRY(places_->place(directory));
  DocMapping mapping = NORVANE_TRY(parse_doc_mapping(config));
  {
    std::unique_lock lock(mutex_);
    // A creation of the same id or around the same place under way, or an older copy there being
    // removed, is waited for: it ends as if it had come first.
    settled_.wait(lock, [&] {
      return creating_.count(index_id) == 0 &&
             std::none_of(creating_.begin(), creating_.end(),
                          [&](const auto& other) { return IndexPlaces::overlap(other.second, place); }) &&
             std::none_of(removing_.begin(), removing_.end(),
                          [&](const fs::path& copy) { return IndexPlaces::overlap(copy.string(), place); });
    });
    if (indexes_.count(index_id) != 0) return bad_request("index `" + index_id + "` already exists");
    // By place, not by spelling: `/./` or `//` in a path names the same folder.
    for (const auto& [id, index] : indexes_) {
      if (IndexPlaces::overlap(index.place, place)) {
        return bad_request("index `" + id + "` already uses the storage " + directory);
      }
    }
    // The id and the place are this creation's while its store opens, outside the lock.
    creating_[index_id] = place;
  }
  auto slot = stores_.add();
  auto created = [&]() -> Outcome<json::object> {
    auto store = NORVANE_TRY(stores_.get(*slot, [&]() -> Outcome<std::unique_ptr<IndexStore>> {
      // Made and opened by descriptor, name by name: a link, a file or a folder of other files at
      // the place is refused before anything looks into it, and a name on the way swapped for a
      // link meanwhile makes nothing elsewhere.
      std::unique_ptr<IndexFolder> folder = NORVANE_TRY(places_->open(place, true));
      // A folder left at that place by an earlier index is taken as it is, unless it cannot be
      // opened as an index: then it is kept beside and the index starts empty. The checks look
      // into the folder held, never along its path again: a store that fails to open closes its
      // own hold.
      std::unique_ptr<IndexFolder> checked = NORVANE_TRY(folder->held_again());
      std::optional<std::string> damage = storage_damage(*checked, false);
      if (!damage) {
        auto store = IndexStore::open(std::move(folder), mapping, OpenMode::create);
        // Anything but a shortage, a lock or a refused configuration that fails the open is the
        // earlier folder's.
        if (store || store.error().passing != Passing::no || store.error().status == 400) return store;
        damage = database_damage(checked->path());
        if (!damage) damage = store.error().message;
      }
      checked.reset();
      SetAsideLine line{"the folder of index `" + index_id + "` is damaged (" + *damage + ")", {}, ""};
      {
        std::lock_guard lock(mutex_);
        line.asides.push_back(reserved(set_aside_place(*places_, place, in_use_here())));
      }
      say(std::move(line));
      return IndexStore::open(NORVANE_TRY(places_->open(place, true)), mapping, OpenMode::create);
    }));
    if (!store) return internal_error("index `" + index_id + "` could not be opened");
    auto now = std::chrono::system_clock::now().time_since_epoch();
    json::object metadata{
        {"version", "0.8"},
        {"index_uid", index_uid(index_id)},
        {"index_config", config},
        {"checkpoint", json::object()},
        {"create_timestamp", std::chrono::duration_cast<std::chrono::seconds>(now).count()},
        {"sources", json::array()},
    };
    NORVANE_CHECK(save(record(index_id), metadata));
    return metadata;
  }();
  if (!created) stores_.remove(*slot);
  std::lock_guard lock(mutex_);
  creating_.erase(index_id);
  if (created) indexes_[index_id] = Index{*created, place, record(index_id), slot};
  settled_.notify_all();
  return created;
}

Outcome<json::object> Node::update_index(const std::string& index_id, const json::value& body) {
  json::object config = NORVANE_TRY(checked_config(body));
  if (config.at("index_id").get_string() != index_id) {
    return bad_request("the index configuration names another index than `" + index_id + "`");
  }
  json::value stored_uri;
  std::shared_ptr<OpenStores::Slot> slot;
  std::shared_ptr<std::mutex> updating;
  {
    std::lock_guard lock(mutex_);
    auto it = indexes_.find(index_id);
    if (it == indexes_.end()) return not_found("index `" + index_id + "` not found");
    stored_uri = it->second.metadata.at("index_config").as_object().at("index_uri");
    slot = it->second.slot;
    updating = it->second.updating;
  }
  if (const json::value* uri = config.if_contains("index_uri")) {
    if (NORVANE_TRY(file_uri_path(uri->get_string())) != file_uri_path(stored_uri.as_string()).value()) {
      return bad_request("the storage URI of an index cannot change");
    }
  }
  config["index_uri"] = stored_uri;
  // One update of an index at a time: its store's mapping and its record change together.
  std::lock_guard one_update(*updating);
  std::shared_ptr<IndexStore> store = NORVANE_TRY(this->store(index_id));
  NORVANE_CHECK(store->update_mapping(NORVANE_TRY(parse_doc_mapping(config))));
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(index_id);
  // Set aside meanwhile, perhaps created again: its next creation starts afresh.
  if (it == indexes_.end() || it->second.slot != slot || !stores_.holds(*slot, store)) {
    return not_found("index `" + index_id + "` not found");
  }
  json::object updated = it->second.metadata;
  updated["index_config"] = config;
  NORVANE_CHECK(save(it->second.record, updated));
  it->second.metadata = std::move(updated);
  return it->second.metadata;
}

}  // namespace norvane::search_engine
