#include "search-engine/node.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/set_aside.h"
#include "search-engine/folder_at.h"
#include "search-engine/index_damage.h"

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
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return internal_error("could not write " + temp.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return internal_error("could not write " + temp.string());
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
  // One index that cannot be used costs only itself: the others start.
  for (const fs::path& file : files) node->load(file);
  return node;
}

// Adds the index that a metastore file describes. The engine wrote the file, so one that cannot be
// read as an index is damaged: it is set aside, and the index is gone until it is created again.
void Node::load(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  boost::system::error_code parse_error;
  json::value metadata = json::parse(text.str(), parse_error);
  auto config = [&]() -> Outcome<json::object> {
    if (!in || parse_error || !metadata.is_object()) return bad_request("it is not a JSON object");
    const json::value* index_config = metadata.get_object().if_contains("index_config");
    if (index_config == nullptr || !index_config->is_object()) return bad_request("it has no index_config");
    // A stored configuration passed the same checks when it was created, and has its storage.
    auto cfg = NORVANE_TRY(checked_config(*index_config));
    if (!cfg.contains("index_uri")) return bad_request("the index configuration needs an `index_uri`");
    NORVANE_TRY(file_uri_path(cfg.at("index_uri").get_string()));
    return cfg;
  }();
  if (!config) {
    log_("unreadable metastore file " + file.string() + " (" + config.error().message + ")" + set_aside(file));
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
  std::optional<std::string> damage = storage_damage(*place, true);
  Outcome<std::unique_ptr<IndexStore>> store = internal_error("not opened");
  if (!damage) {
    make_private(directory);
    std::unique_ptr<IndexFolder> checked;
    store = [&]() -> Outcome<std::unique_ptr<IndexStore>> {
      auto folder = NORVANE_TRY(places_->open(*place, false));
      // As at creation, the checks open the shards through a hold of their own.
      checked = NORVANE_TRY(folder->held_again());
      return IndexStore::open(std::move(folder), NORVANE_TRY(parse_doc_mapping(*config)));
    }();
    // By place, the name the folder is held by (see index_folder.h).
    if (store) {
      damage = page_damage(*place, kPageCheckBudget);
    } else if (checked) {
      damage = database_damage(*place);
    }
    if (damage) store = internal_error("damaged");  // closed before it is moved
  }
  if (damage) {
    // Nothing of it is searched or written: the folder and the record are kept beside, and the
    // next creation of the index (the worker's, which then indexes everything again) starts afresh.
    log_("index `" + index_id + "` is damaged (" + *damage + ")" + set_aside_place(*place) + set_aside(file) +
         "; it is created afresh when asked for");
    return;
  }
  if (!store) {
    log_("index `" + index_id + "` is left out: " + store.error().message);
    return;
  }
  indexes_[index_id] = Index{std::move(metadata.get_object()), std::move(store).value(), ++use_clock_};
  make_room();
}

void Node::make_room() {
  for (;;) {
    std::size_t open = 0;
    Index* idle = nullptr;
    for (auto& [id, index] : indexes_) {
      if (!index.store) continue;
      ++open;
      // A store only the node holds is in no request's hands, and none can take it meanwhile.
      if (index.store.use_count() == 1 && (idle == nullptr || index.last_used < idle->last_used)) idle = &index;
    }
    if (open < kMaxOpenIndexes || idle == nullptr) return;
    idle->store.reset();  // its shards finish their work and close their files
  }
}

std::shared_ptr<IndexStore> Node::opened(const std::string& index_id, Index& index) {
  index.last_used = ++use_clock_;
  if (index.store) return index.store;
  make_room();
  const auto& config = index.metadata.at("index_config").as_object();
  auto store = [&]() -> Outcome<std::unique_ptr<IndexStore>> {
    const std::string place = NORVANE_TRY(places_->place(file_uri_path(config.at("index_uri").as_string()).value()));
    return IndexStore::open(NORVANE_TRY(places_->open(place, false)), NORVANE_TRY(parse_doc_mapping(config)));
  }();
  if (!store) {
    log_("index `" + index_id + "` could not be opened again: " + store.error().message);
    return nullptr;
  }
  index.store = std::move(store).value();
  return index.store;
}

namespace {

// "; <path> set aside as <new path>", or why it could not be; nothing when there is nothing there.
// `name` is in the folder open at `parent`, whose path is `shown`: nothing outside that folder is
// moved or removed, whatever its path has become. Only the copy set aside last is kept: each is a
// whole index, and one for every damage found would fill the disk.
std::string set_aside_in(int parent, const fs::path& shown, const std::string& name) {
  struct stat info {};
  if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) return "";
  auto moved = set_aside_damaged_at(parent, name, (shown / name).string());
  if (!moved) return "; " + moved.error().chain();
  std::string said = "; " + (shown / name).string() + " set aside as " + (shown / *moved).string();
  const std::string prefix = name + ".damaged-";
  for (const std::string& copy : names_in(parent).value_or(std::vector<std::string>())) {
    if (!copy.starts_with(prefix) || copy == *moved) continue;
    const int error = remove_tree_at(parent, copy.c_str());
    said += error != 0 ? "; the older copy " + (shown / copy).string() +
                             " could not be removed: " + std::generic_category().message(error)
                       : "; the older copy " + (shown / copy).string() + " removed";
  }
  return said;
}

}  // namespace

std::string Node::set_aside(const fs::path& path) {
  const fs::path parent = path.parent_path();
  async::UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folder) {
    const int error = errno;
    if (error == ENOENT) return "";
    return "; could not set aside " + path.string() + ": " + std::generic_category().message(error);
  }
  return set_aside_in(folder.get(), parent, path.filename().native());
}

std::string Node::set_aside_place(const std::string& place) const {
  auto parent = places_->open_parent(place);
  if (!parent) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(place, ec))) return "";
    return "; could not set aside " + place + ": " + parent.error().message;
  }
  return set_aside_in(parent->get(), fs::path(place).parent_path(), fs::path(place).filename().native());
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

std::shared_ptr<IndexStore> Node::store(const std::string& index_id) {
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(index_id);
  return it == indexes_.end() ? nullptr : opened(index_id, it->second);
}

HttpError Node::failed_use(const std::string& index_id, const std::shared_ptr<IndexStore>& store, HttpError error) {
  if (error.status != 500) return error;
  std::string directory;
  fs::path record;
  {
    std::lock_guard lock(mutex_);
    auto it = indexes_.find(index_id);
    if (it == indexes_.end() || it->second.store != store) return error;
    directory = file_uri_path(it->second.metadata.at("index_config").as_object().at("index_uri").as_string()).value();
  }
  // Created there, so it has a place.
  const Outcome<std::string> place = places_->place(directory);
  if (!place) return error;
  std::optional<std::string> damage = storage_damage(*place, true);
  if (!damage) damage = database_damage(*place);
  if (!damage && is_damage_error(error.message)) damage = error.message;
  if (!damage) return error;
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(index_id);
  // Another request found it first.
  if (it == indexes_.end() || it->second.store != store) return HttpError{404, "index `" + index_id + "` not found"};
  indexes_.erase(it);
  log_("index `" + index_id + "` is damaged (" + *damage + ")" + set_aside_place(*place) +
       set_aside(fs::path(config_.metastore_dir) / (index_id + ".json")) + "; it is created afresh when asked for");
  return HttpError{404, "index `" + index_id + "` not found: it was damaged (" + *damage + ") and set aside"};
}

Outcome<void> Node::save(const std::string& index_id, const json::object& metadata) {
  return write_atomically(fs::path(config_.metastore_dir) / (index_id + ".json"), json::serialize(metadata));
}

Outcome<json::object> Node::create_index(const json::value& body) {
  json::object config = NORVANE_TRY(checked_config(body));
  std::string index_id(config.at("index_id").get_string());
  std::lock_guard lock(mutex_);
  if (indexes_.count(index_id) != 0) return bad_request("index `" + index_id + "` already exists");
  if (!config.contains("index_uri")) {
    std::string root = config_.default_index_root;
    while (!root.empty() && root.back() == '/') root.pop_back();
    config["index_uri"] = root + "/" + index_id;
  }
  std::string directory = NORVANE_TRY(file_uri_path(config.at("index_uri").get_string()));
  const std::string place = NORVANE_TRY(places_->place(directory));
  // By place, not by spelling: `/./` or `//` in a path names the same folder.
  for (const auto& [id, index] : indexes_) {
    const std::string other = file_uri_path(index.metadata.at("index_config").as_object().at("index_uri").as_string()).value();
    auto other_place = places_->place(other);
    if (IndexPlaces::overlap(other_place ? *other_place : other, place)) {
      return bad_request("index `" + id + "` already uses the storage " + directory);
    }
  }
  DocMapping mapping = NORVANE_TRY(parse_doc_mapping(config));
  // Made and opened by descriptor, name by name: a link, a file or a folder of other files at the
  // place is refused before anything looks into it, and a name on the way swapped for a link
  // meanwhile makes nothing elsewhere.
  std::unique_ptr<IndexFolder> folder = NORVANE_TRY(places_->open(place, true));
  // A folder left at that place by an earlier index is taken as it is, unless it cannot be opened
  // as an index: then it is kept beside and the index starts empty.
  // The checks look into the folder held, never along its path again: a store that fails to open
  // closes its own hold.
  std::unique_ptr<IndexFolder> checked = NORVANE_TRY(folder->held_again());
  std::optional<std::string> damage = storage_damage(*checked, false);
  Outcome<std::unique_ptr<IndexStore>> store = internal_error("not opened");
  make_room();
  if (!damage) {
    store = IndexStore::open(std::move(folder), mapping);
    if (!store) damage = database_damage(checked->path());
  }
  checked.reset();
  if (damage) {
    log_("the folder of index `" + index_id + "` is damaged (" + *damage + ")" + set_aside_place(place));
    store = [&]() -> Outcome<std::unique_ptr<IndexStore>> {
      return IndexStore::open(NORVANE_TRY(places_->open(place, true)), mapping);
    }();
  }
  if (!store) return Unexpected(std::move(store).error());
  auto now = std::chrono::system_clock::now().time_since_epoch();
  json::object metadata{
      {"version", "0.8"},
      {"index_uid", index_uid(index_id)},
      {"index_config", config},
      {"checkpoint", json::object()},
      {"create_timestamp", std::chrono::duration_cast<std::chrono::seconds>(now).count()},
      {"sources", json::array()},
  };
  NORVANE_CHECK(save(index_id, metadata));
  indexes_[index_id] = Index{metadata, std::move(store).value(), ++use_clock_};
  return metadata;
}

Outcome<json::object> Node::update_index(const std::string& index_id, const json::value& body) {
  json::object config = NORVANE_TRY(checked_config(body));
  if (config.at("index_id").get_string() != index_id) {
    return bad_request("the index configuration names another index than `" + index_id + "`");
  }
  std::lock_guard lock(mutex_);
  auto it = indexes_.find(index_id);
  if (it == indexes_.end()) return not_found("index `" + index_id + "` not found");
  json::object& metadata = it->second.metadata;
  const json::value& stored_uri = metadata.at("index_config").as_object().at("index_uri");
  if (const json::value* uri = config.if_contains("index_uri")) {
    if (NORVANE_TRY(file_uri_path(uri->get_string())) != file_uri_path(stored_uri.as_string()).value()) {
      return bad_request("the storage URI of an index cannot change");
    }
  }
  config["index_uri"] = stored_uri;
  std::shared_ptr<IndexStore> store = opened(index_id, it->second);
  if (!store) return internal_error("index `" + index_id + "` could not be opened");
  NORVANE_CHECK(store->update_mapping(NORVANE_TRY(parse_doc_mapping(config))));
  json::object updated = metadata;
  updated["index_config"] = config;
  NORVANE_CHECK(save(index_id, updated));
  metadata = std::move(updated);
  return metadata;
}

}  // namespace norvane::search_engine
