#pragma once

// Snapshot lines as the service writes them, for the interface's benchmarks: a typical one
// (~40 KB) and a heavy one (20 search hits of 64 KiB, the indexer's message chunk).
#include <boost/json.hpp>
#include <string>

namespace norvane::bench::ui_lines {

namespace bj = boost::json;

inline bj::object chat(int i) {
  return bj::object{
      {"id", "codex/019a" + std::to_string(i)},
      {"title", "Refactor the indexing pipeline so that large chats stream " + std::to_string(i)},
      {"source", i % 2 ? "codex" : "claude-code"},
      {"project", bj::object{{"kind", "github"}, {"user", "octo"}, {"repo", "tool"}}},
      {"revision", bj::object{{"kind", "git"}, {"branch", "main"}, {"commit", "0123456789abcdef0123456789abcdef01234567"}}},
      {"project_path", "/home/me/src/tool"},
      {"local", true},
      {"uploaded", false},
      {"index_status", "indexed"},
      {"backup_current", false},
      {"archive_status", "active"},
  };
}

inline bj::object page() {
  return bj::object{{"number", 0}, {"size", 20}, {"total", 400}, {"loading", false}, {"request_id", 7}, {"query", "index"},
                    {"filter", "all"}};
}

// A whole snapshot line with 20 chats and `hits` search hits of `hit_bytes` each.
inline std::string line(std::size_t hits, std::size_t hit_bytes) {
  bj::array chats, results, cleanup;
  for (int i = 0; i < 20; ++i) chats.push_back(chat(i));
  std::string text;
  while (text.size() < hit_bytes) text += "The indexer streams each message in chunks and never loads a whole file. ";
  text.resize(hit_bytes);
  for (std::size_t i = 0; i < hits; ++i) {
    results.push_back(bj::object{{"id", "m" + std::to_string(i)}, {"chat", chat(static_cast<int>(i))}, {"role", "assistant"},
                                 {"timestamp", "2026-01-02T03:04:05.123+00:00"}, {"text", text}});
  }
  for (int i = 0; i < 10; ++i) cleanup.push_back(chat(100 + i));
  bj::object o{
      {"instance_id", "6f1c2b8e-1d3a-4c5b-9e7f-0a1b2c3d4e5f"},
      {"revision", 1234},
      {"lifecycle", "regular"},
      {"session", bj::object{{"status", "signed_in"}, {"account", "me@example.com"}, {"backup", "cloud"}}},
      {"account_generation", 1},
      {"activities", bj::object{{"account", "idle"}, {"scan", "idle"}, {"cleanup", "idle"}, {"setup", "idle"}}},
      {"preferences_pending", 0},
      {"updater", bj::object{{"available", false}, {"request_id", 0}, {"completed_id", 0}}},
      {"mcp", bj::object{{"codex", "installed"}, {"claude_code", "missing"}}},
      {"mcp_setup", bj::object{{"codex", false}, {"claude_code", false}}},
      {"local", bj::parse(R"({"kind":"local_indexing","metrics":{"progress":{"completed":3,"total":9},"checked":4,"changing":1,"new_messages":7,"errors":0}})")},
      {"turbo", bj::object{{"enabled", true}, {"cpu_percent", 12.5}, {"memory_bytes", 1 << 28}}},
      {"upload", bj::parse(R"({"kind":"backup_coverage","backed_up":5,"eligible":8,"total":9,"changing":1})")},
      {"account_status", nullptr},
      {"setup_status", nullptr},
      {"chats", chats},
      {"search_results", results},
      {"search_notices", bj::parse(R"([{"kind":"local_index","notice":{"kind":"stale","minutes":12}}])")},
      {"chat_page", page()},
      {"projects", bj::array{}},
      {"project_page", page()},
      {"selected_chat", chat(1)},
      {"related", bj::object{{"parent", nullptr}, {"chats", bj::array{chat(2), chat(3)}},
                             {"page", bj::object{{"number", 0}, {"size", 20}, {"total", 2}}}}},
      {"catalog_loaded", true},
      {"catalog_total", 400},
      {"cleanup", bj::parse(R"({"kind":"ready","files":3,"bytes":1500000})")},
      {"cleanup_chats", cleanup},
      {"cleanup_page", page()},
      {"cleanup_scope", "thirty_days"},
      {"notifications", bj::parse(R"([{"id":1,"kind":{"kind":"copied","subject":"commit"},"published_at":1.5}])")},
  };
  return bj::serialize(o);
}

inline const std::string& typical() {
  static const std::string text = line(20, 1024);
  return text;
}
inline const std::string& heavy() {
  static const std::string text = line(20, 64 * 1024);
  return text;
}

}  // namespace norvane::bench::ui_lines
