// The engine's loopback port met by web pages the user opens, through the real binaries: a page on
// a name that resolves to 127.0.0.1 (DNS rebinding) sends that name as its Host and its origin as
// its Origin; a page's form posts text without asking first; a page's image or script sends no
// Origin at all, but the browser marks it with Sec-Fetch-Site. None of them reads, changes or
// searches the index, and the agents' search goes on.
#include <filesystem>
#include <string>
#include <vector>

#include <boost/json.hpp>
#include <boost/uuid/nil_generator.hpp>

#include <gtest/gtest.h>

#include "macos/tests/signed_in_run.h"
#include "search/quickwit_client.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using desktop::AppSnapshot;
using desktop::StatusKind;
using namespace std::chrono_literals;
using testing::http_body;
using testing::http_exchange;
using testing::read_file;

class WebPages : public testing::SignedInRun {
 protected:
  // The status line of one exchange with the engine, its headers (Host included) given whole.
  std::string status_of(const std::string& method, const std::string& target, const std::string& headers,
                        const std::string& body = {}) {
    std::string answer = testing::raw_exchange(service_->quickwit_port(),
                                               method + " " + target + " HTTP/1.1\r\n" + headers +
                                                   "Connection: close\r\nContent-Length: " +
                                                   std::to_string(body.size()) + "\r\n\r\n" + body);
    return answer.substr(0, answer.find("\r\n"));
  }
  std::string engine_host() const { return "Host: 127.0.0.1:" + std::to_string(service_->quickwit_port()) + "\r\n"; }
  // An exchange of the worker's own kind with the engine.
  std::string engine_body(const std::string& target) {
    return http_body(http_exchange(service_->quickwit_port(), "GET", target, {}, ""));
  }
};

TEST_F(WebPages, CanNeitherReadNorChangeTheIndex) {
  add_codex("0199a1b2-0000-7000-8000-0000000000d1", "sessions", 3, "quince");
  start();
  ASSERT_TRUE(ui_.next_snapshot(
      [](const AppSnapshot& s) {
        return s.local.kind == StatusKind::local_index_complete && s.local.index_metrics.changing == 0 &&
               s.activities.scan == desktop::Activity::idle;
      },
      120s))
      << read_file(service_->log());
  const std::string index = search::user_index_id(boost::uuids::nil_uuid());
  const std::string listing_before = engine_body("/api/v1/indexes");
  ASSERT_NE(listing_before.find(index), std::string::npos) << listing_before;

  const std::string port = std::to_string(service_->quickwit_port());
  const fs::path outside = root_.path() / "planted";
  const std::string planted_index =
      R"({"version":"0.7","index_id":"user-planted","index_uri":"file://)" + outside.string() +
      R"(","doc_mapping":{"field_mappings":[{"name":"text","type":"text"}]}})";
  const std::string planted_document =
      R"({"message_id":"planted","text":"quince planted by a page","kind":"message","timestamp":1})" "\n";
  const std::string rebinding = "Host: evil.example:" + port + "\r\nOrigin: http://evil.example:" + port + "\r\n";
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string headers;
    std::string body;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"a rebound name lists the indexes", "GET", "/api/v1/indexes", rebinding, "", "HTTP/1.1 403 Forbidden"},
      {"a rebound name searches", "GET", "/api/v1/" + index + "/search?query=quince", rebinding, "",
       "HTTP/1.1 403 Forbidden"},
      {"a foreign Host alone", "GET", "/api/v1/" + index + "/search?query=quince",
       "Host: evil.example:" + port + "\r\n", "", "HTTP/1.1 403 Forbidden"},
      {"an Origin alone", "GET", "/api/v1/" + index + "/search?query=quince",
       engine_host() + "Origin: http://evil.example\r\n", "", "HTTP/1.1 403 Forbidden"},
      {"a form creates an index", "POST", "/api/v1/indexes", engine_host() + "Content-Type: text/plain\r\n",
       planted_index, "HTTP/1.1 415 Unsupported Media Type"},
      {"a form ingests", "POST", "/api/v1/" + index + "/ingest?commit=force",
       engine_host() + "Content-Type: text/plain\r\n", planted_document, "HTTP/1.1 415 Unsupported Media Type"},
      {"a cross-site form with its Origin", "POST", "/api/v1/" + index + "/ingest?commit=force",
       engine_host() + "Origin: http://evil.example\r\nContent-Type: text/plain\r\n", planted_document,
       "HTTP/1.1 403 Forbidden"},
      // A page's image or script: no Origin, the guest index's id (the same on every machine).
      {"a cross-site image searches", "GET", "/api/v1/" + index + "/search?query=quince",
       engine_host() + "Sec-Fetch-Site: cross-site\r\n", "", "HTTP/1.1 403 Forbidden"},
      {"a page on another port of 127.0.0.1 searches", "GET", "/api/v1/" + index + "/search?query=quince",
       engine_host() + "Sec-Fetch-Site: same-site\r\n", "", "HTTP/1.1 403 Forbidden"},
      {"a cross-site page lists the indexes", "GET", "/api/v1/indexes", engine_host() + "Sec-Fetch-Site: cross-site\r\n",
       "", "HTTP/1.1 403 Forbidden"},
      {"a same-site page lists the indexes", "GET", "/api/v1/indexes", engine_host() + "Sec-Fetch-Site: same-site\r\n",
       "", "HTTP/1.1 403 Forbidden"},
      {"a same-site page ingests JSON", "POST", "/api/v1/" + index + "/ingest?commit=force",
       engine_host() + "Sec-Fetch-Site: same-site\r\nContent-Type: application/json\r\n", planted_document,
       "HTTP/1.1 403 Forbidden"},
      {"a same-site page creates an index", "POST", "/api/v1/indexes",
       engine_host() + "Sec-Fetch-Site: same-site\r\nContent-Type: application/json\r\n", planted_index,
       "HTTP/1.1 403 Forbidden"},
      // The user's own navigation (a typed address) is the user's to make.
      {"the user types the address", "GET", "/api/v1/indexes", engine_host() + "Sec-Fetch-Site: none\r\n", "",
       "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(status_of(c.method, c.target, c.headers, c.body), c.status);
  }

  EXPECT_EQ(engine_body("/api/v1/indexes"), listing_before);
  EXPECT_FALSE(fs::exists(outside));
  const std::string planted = engine_body("/api/v1/" + index + "/search?query=planted&max_hits=10");
  EXPECT_NE(planted.find(R"("num_hits":0)"), std::string::npos) << planted;

  // A page's request to the MCP server runs no tool.
  const std::string search_call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_project_history",)"
      R"("arguments":{"query":"quince"}}})";
  for (const char* site : {"cross-site", "same-site"}) {
    SCOPED_TRACE(site);
    const std::string refused = testing::raw_exchange(
        service_->mcp_port(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service_->mcp_port()) +
                                  "\r\nSec-Fetch-Site: " + site +
                                  "\r\nContent-Type: application/json\r\nAccept: application/json\r\n"
                                  "Connection: close\r\nContent-Length: " +
                                  std::to_string(search_call.size()) + "\r\n\r\n" + search_call);
    EXPECT_EQ(refused.rfind("HTTP/1.1 403", 0), 0u) << refused;
    EXPECT_EQ(refused.find("quince"), std::string::npos) << refused;
  }

  // The agents' search finds the history, as before.
  std::string answer = testing::post_mcp(
      service_->mcp_port(), R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_project_history",)"
                            R"("arguments":{"query":"quince"}}})");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_NE(answer.find(R"("results":[{)"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("planted"), std::string::npos) << answer;
  stop();
}

}  // namespace
}  // namespace norvane::macos
