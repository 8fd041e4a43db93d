#include "search-engine/node_config.h"

#include <boost/json.hpp>

#include <fstream>
#include <sstream>

namespace norvane::search_engine {

namespace json = boost::json;

Outcome<std::string> file_uri_path(std::string_view uri) {
  constexpr std::string_view scheme = "file://";
  if (uri.substr(0, scheme.size()) != scheme) {
    return bad_request("only file:// storage URIs are supported: `" + std::string(uri) + "`");
  }
  std::string path(uri.substr(scheme.size()));
  if (path.empty() || path.front() != '/') {
    return bad_request("storage URI must name an absolute path: `" + std::string(uri) + "`");
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

Outcome<NodeConfig> NodeConfig::load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return bad_request("could not read the configuration " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parse(text.str());
}

Outcome<NodeConfig> NodeConfig::parse(std::string_view text) {
  boost::system::error_code ec;
  json::value root = json::parse(text, ec);
  if (ec || !root.is_object()) return bad_request("the node configuration must be a JSON object");
  const json::object& top = root.get_object();
  NodeConfig config;
  auto string_at = [&](const json::object& o, const char* key, std::string& out) -> Outcome<void> {
    if (const json::value* v = o.if_contains(key)) {
      if (!v->is_string()) return bad_request(std::string("`") + key + "` must be a string");
      out = std::string(v->get_string());
    }
    return {};
  };
  // Returns false when the key is absent so the caller can fall back to a default. A value that is
  // not an integer, or lies outside 1..65535, is refused rather than truncated.
  auto port_at = [&](const json::object& o, const char* key, std::uint16_t& out) -> Outcome<bool> {
    const json::value* v = o.if_contains(key);
    if (v == nullptr) return false;
    if (!v->is_int64() && !v->is_uint64()) return bad_request(std::string("`") + key + "` must be a port number");
    auto n = v->to_number<std::int64_t>();
    if (n < 1 || n > 65535) return bad_request(std::string("`") + key + "` must be a port number");
    out = static_cast<std::uint16_t>(n);
    return true;
  };
  NORVANE_CHECK(string_at(top, "cluster_id", config.cluster_id));
  NORVANE_CHECK(string_at(top, "node_id", config.node_id));
  NORVANE_CHECK(string_at(top, "listen_address", config.listen_address));
  NORVANE_CHECK(string_at(top, "data_dir", config.data_dir));
  // A "rest" entry that is not an object is ignored, and rest_port keeps its prior value.
  if (const json::value* rest = top.if_contains("rest"); rest && rest->is_object()) {
    NORVANE_TRY(port_at(rest->get_object(), "listen_port", config.rest_port));
  }
  config.gossip_port = config.rest_port;
  if (!NORVANE_TRY(port_at(top, "gossip_listen_port", config.gossip_port))) config.gossip_port = config.rest_port;
  // With no gRPC port given, it is the REST port plus one: REST 8080 gives gRPC 8081. REST 65535
  // is refused because 65536 does not fit in 16 bits.
  if (!NORVANE_TRY(port_at(top, "grpc_listen_port", config.grpc_port))) {
    if (config.rest_port == 65535) return bad_request("no default gRPC port above 65535");
    config.grpc_port = static_cast<std::uint16_t>(config.rest_port + 1);
  }
  std::string metastore_uri = "file://" + config.data_dir + "/indexes";
  // The default root is copied before any configured metastore_uri is read, so it stays under
  // data_dir even when the metastore moves.
  std::string index_root_uri = metastore_uri;
  NORVANE_CHECK(string_at(top, "metastore_uri", metastore_uri));
  NORVANE_CHECK(string_at(top, "default_index_root_uri", index_root_uri));
  config.metastore_dir = NORVANE_TRY(file_uri_path(metastore_uri));
  // Kept as a URI, not a path: create_index trims its trailing slashes and appends "/" and the
  // index id.
  config.default_index_root = index_root_uri;
  return config;
}

}  // namespace norvane::search_engine
