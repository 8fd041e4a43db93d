#pragma once

#include <cstdint>
#include <string>

#include "search-engine/http_error.h"

namespace norvane::search_engine {

// The parts of Quickwit's node configuration that the engine uses. The file must be JSON (which
// is also YAML); other YAML is not read.
struct NodeConfig {
  std::string cluster_id = "quickwit-default-cluster";
  std::string node_id = "quickwit-node";
  std::string listen_address = "127.0.0.1";
  std::uint16_t rest_port = 7280;
  std::uint16_t gossip_port = 7280;
  std::uint16_t grpc_port = 7281;
  std::string data_dir = "qwdata";
  std::string metastore_dir;          // from `metastore_uri`
  std::string default_index_root;     // from `default_index_root_uri`, a file:// URI

  static Outcome<NodeConfig> load(const std::string& path);
  static Outcome<NodeConfig> parse(std::string_view text);
};

// The local path of a "file://" URI, taken literally (not percent-decoded); it must be absolute.
Outcome<std::string> file_uri_path(std::string_view uri);

}  // namespace norvane::search_engine
