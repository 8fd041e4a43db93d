#include "search/index_config.h"

#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "common/unicode.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/unicode.h"
#include "search/quickwit_client.h"

namespace norvane::search {

namespace json = common::json;
namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

json::Object object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Object out;
  for (const auto& [key, value] : members) out.push_back(key, value);
  out.sort();
  return out;
}

json::Value raw_text(const char* name) {
  return object({{"name", name}, {"type", "text"}, {"tokenizer", "raw"}, {"stored", true}});
}

json::Value u64_fast(const char* name) {
  return object({{"name", name}, {"type", "u64"}, {"fast", true}, {"stored", true}});
}

const json::Value* path_of(const json::Value& value, std::initializer_list<std::string_view> keys) {
  const json::Value* at = &value;
  for (auto key : keys) {
    at = at->find(key);
    if (at == nullptr) return nullptr;
  }
  return at;
}

const json::Array* field_mappings(const json::Value& existing) {
  const json::Value* mappings = path_of(existing, {"index_config", "doc_mapping", "field_mappings"});
  return mappings ? mappings->if_array() : nullptr;
}

const json::Value* mapping_named(const json::Array& mappings, std::string_view name) {
  for (const auto& mapping : mappings) {
    const json::Value* n = mapping.find("name");
    if (n != nullptr && n->is_string() && n->as_string() == name) return &mapping;
  }
  return nullptr;
}

std::string_view without_trailing_slash(std::string_view uri) {
  if (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  return uri;
}

bool is_success(std::uint16_t status) { return status >= 200 && status < 300; }

}  // namespace

json::Value index_config(const boost::uuids::uuid& user, std::string_view index_uri, std::uint64_t heap_bytes) {
  json::Array fields;
  fields.push_back(object({{"name", "message_id"}, {"type", "text"}, {"tokenizer", "raw"}, {"fast", true}, {"stored", true}}));
  fields.push_back(raw_text("project_id"));
  fields.push_back(object({{"name", "text"}, {"type", "text"}, {"tokenizer", "default"}, {"record", "position"}, {"stored", true}}));
  fields.push_back(object({{"name", "timestamp"},
                           {"type", "datetime"},
                           {"input_formats", json::Array{json::Value("unix_timestamp")}},
                           {"output_format", "unix_timestamp_millis"},
                           {"fast", true},
                           {"stored", true}}));
  fields.push_back(raw_text("kind"));
  fields.push_back(raw_text("role"));
  fields.push_back(raw_text("raw_object_key"));
  fields.push_back(u64_fast("raw_byte_start"));
  fields.push_back(u64_fast("raw_byte_end"));
  fields.push_back(raw_text("parent_chat_id"));
  fields.push_back(raw_text("agent_path"));
  fields.push_back(raw_text("agent_nickname"));
  return object({
      {"version", "0.7"},
      {"index_id", user_index_id(user)},
      {"index_uri", std::string(index_uri)},
      {"doc_mapping", object({{"mode", "strict"}, {"timestamp_field", "timestamp"}, {"field_mappings", std::move(fields)}})},
      {"search_settings", object({{"default_search_fields", json::Array{json::Value("text")}}})},
      {"indexing_settings",
       object({{"commit_timeout_secs", 1},
               {"merge_policy", object({{"type", "stable_log"}, {"maturation_period", "48h"}})},
               {"resources", object({{"heap_size", heap_bytes}})}})},
  });
}

Result<json::Value> local_index_config(const std::filesystem::path& directory, const boost::uuids::uuid& user,
                                       std::uint64_t heap_bytes) {
  if (!directory.is_absolute()) return fail("local index directory must be absolute");
  // Paths are byte strings here; the URI needs valid UTF-8.
  std::string path = (directory / boost::uuids::to_string(user) / "index").string();
  if (!common::is_valid_utf8(path)) return fail("local index directory must be UTF-8");
  if (path.find_first_of("#?") != std::string::npos) return fail("local index directory cannot contain # or ?");
  return index_config(user, "file://" + path, heap_bytes);
}

Result<json::Value> index_update_config(const json::Value& wanted, const json::Value& existing) {
  const json::Value* stored = path_of(existing, {"index_config", "index_uri"});
  if (stored == nullptr || !stored->is_string()) return fail("Quickwit index metadata has no storage URI");
  const json::Value* wanted_uri = wanted.find("index_uri");
  std::string_view want = wanted_uri && wanted_uri->is_string() ? std::string_view(wanted_uri->as_string()) : "";
  if (without_trailing_slash(stored->as_string()) != without_trailing_slash(want)) {
    return fail("Quickwit index storage location does not match the expected location");
  }
  json::Value update = wanted;
  update.as_object().set("index_uri", stored->as_string());
  return update;
}

Status require_fast_message_id(const json::Value& existing) {
  const json::Array* mappings = field_mappings(existing);
  if (mappings == nullptr) return fail("Quickwit index has no field mappings");
  const json::Value* first = nullptr;
  for (const auto& mapping : *mappings) {
    const json::Value* name = mapping.find("name");
    if (name == nullptr || !name->is_string() || name->as_string() != "message_id") continue;
    if (first == nullptr) first = &mapping;
    const json::Value* fast = mapping.find("fast");
    if (fast == nullptr) continue;
    if (fast->is_bool() && fast->as_bool()) return {};
    const json::Value* normalizer = fast->find("normalizer");
    if (normalizer != nullptr && normalizer->is_string() && normalizer->as_string() == "raw") return {};
  }
  std::string shown = first ? "Some(" + json::to_string(*first) + ")" : "None";
  return fail("Quickwit message_id requires a fast field; rebuild the old index before ingestion: " + shown);
}

bool has_compatible_index_schema(const json::Value& existing) {
  const json::Array* mappings = field_mappings(existing);
  if (mappings == nullptr) return false;
  auto is_text = [](const json::Value* v, std::string_view text) {
    return v != nullptr && v->is_string() && v->as_string() == text;
  };
  const json::Value* project = mapping_named(*mappings, "project_id");
  return mapping_named(*mappings, "message_id") != nullptr && project != nullptr &&
         is_text(project->find("type"), "text") && is_text(project->find("tokenizer"), "raw") &&
         mapping_named(*mappings, "parent_chat_id") != nullptr && mapping_named(*mappings, "agent_path") != nullptr &&
         mapping_named(*mappings, "agent_nickname") != nullptr;
}

bool has_current_index_resources(const json::Value& existing, const json::Value& wanted) {
  static const json::Value null;
  const json::Value* existing_settings = path_of(existing, {"index_config", "indexing_settings"});
  const json::Value* wanted_settings = wanted.find("indexing_settings");
  auto setting = [&](const json::Value* settings, std::string_view group, std::string_view key) -> const json::Value& {
    const json::Value* v = settings ? path_of(*settings, {group, key}) : nullptr;
    return v ? *v : null;
  };
  return setting(existing_settings, "resources", "heap_size") == setting(wanted_settings, "resources", "heap_size") &&
         setting(existing_settings, "merge_policy", "type") == setting(wanted_settings, "merge_policy", "type") &&
         setting(existing_settings, "merge_policy", "maturation_period") ==
             setting(wanted_settings, "merge_policy", "maturation_period");
}

asio::awaitable<Result<bool>> QuickwitClient::ensure_index(json::Value config) const {
  const json::Value* id = config.find("index_id");
  std::string index_id = id && id->is_string() ? id->as_string() : std::string();
  std::string config_text = json::to_string(config, json::WriteOptions{.sort_keys = true});
  const HttpRequestSpec lookup_request{http::verb::get, endpoint_target("indexes/" + index_id), {}, {}};
  auto lookup = [&]() { return send(lookup_request); };
  auto read_metadata = [](const BufferedResponse& response) { return json::read(response.body); };

  auto first = co_await lookup();
  if (!first) co_return Unexpected(std::move(first).error().error);
  if (first->status == 404) {
    const HttpRequestSpec create_request{http::verb::post, endpoint_target("indexes"), "application/json", config_text};
    auto created = co_await send(create_request);
    if (!created) co_return Unexpected(std::move(created).error().error);
    if (is_success(created->status)) co_return true;
    std::string answer = status_text(created->status) + ": " + common::lossy_utf8(created->body);
    // Another party may have created it meanwhile.
    auto again = co_await lookup();
    if (!again) co_return Unexpected(std::move(again).error().error);
    if (!is_success(again->status)) co_return fail("Quickwit index creation failed: " + answer);
    auto metadata = read_metadata(*again);
    if (!metadata) co_return Unexpected(std::move(metadata).error());
    if (auto fast = require_fast_message_id(*metadata); !fast) co_return Unexpected(fast.error());
    if (auto update = index_update_config(config, *metadata); !update) co_return Unexpected(std::move(update).error());
    co_return false;
  }
  if (!is_success(first->status)) co_return Unexpected(response_error("Quickwit index lookup", *first));
  auto metadata = read_metadata(*first);
  if (!metadata) co_return Unexpected(std::move(metadata).error());
  if (auto fast = require_fast_message_id(*metadata); !fast) co_return Unexpected(fast.error());
  auto update = index_update_config(config, *metadata);
  if (!update) co_return Unexpected(std::move(update).error());
  bool compatible = has_compatible_index_schema(*metadata);
  if (compatible && has_current_index_resources(*metadata, config)) co_return false;
  const HttpRequestSpec update_request{http::verb::put, endpoint_target("indexes/" + index_id), "application/json",
                                      json::to_string(*update, json::WriteOptions{.sort_keys = true})};
  auto put = co_await send(update_request);
  if (!put) co_return Unexpected(std::move(put).error().error);
  if (!is_success(put->status)) co_return Unexpected(response_error("Quickwit index update", *put));
  co_return !compatible;
}

}  // namespace norvane::search
