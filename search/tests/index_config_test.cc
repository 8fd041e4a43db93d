/*
 * Tests how index configurations are built and how the Quickwit index is kept in line with them.
 * It covers local_index_config's URI, id, key order and path checks, index_update_config's
 * handling of the stored URI, and require_fast_message_id. It also covers ensure_index's choice to
 * create, replace, update or leave the index. Each ensure case runs against a FakeHttpServer
 * scripted with responses, then checks the requests it recorded by method, target, content type
 * and body.
 */
#include "search/index_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "async/tests/loop.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "search/quickwit_client.h"
#include "search/tests/fake_http_server.h"

namespace norvane::search {
namespace {

namespace json = common::json;
using testing::FakeHttpServer;
using testing::ScriptedResponse;

// Bytes 0x10 through 0x1f in order give a fixed id; kUser below is its hex text form.
boost::uuids::uuid test_user() {
  boost::uuids::uuid user{};
  for (std::size_t i = 0; i < 16; ++i) user.data[i] = static_cast<std::uint8_t>(0x10 + i);
  return user;
}

const std::string kUser = "10111213-1415-1617-1819-1a1b1c1d1e1f";

TEST(IndexConfigTest, LocalConfigPlacesTheIndexUnderTheDirectory) {
  // 128'000'000 is the heap size, which shows up as heap_size under indexing_settings.resources.
  auto config = local_index_config("/data/state.search", test_user(), 128'000'000).value();
  EXPECT_EQ(config.find("index_uri")->as_string(), "file:///data/state.search/" + kUser + "/index");
  EXPECT_EQ(config.find("index_id")->as_string(), "user-" + kUser);
  // Keys are sorted at every level, and the twelve fields keep their order.
  std::string text = json::to_string(config);
  // A match at offset 0 means the text opens with doc_mapping, then field_mappings, then
  // message_id's mapping with "fast" ahead of "name". That shows alphabetical keys at each level.
  EXPECT_EQ(text.find("{\"doc_mapping\":{\"field_mappings\":[{\"fast\":true,\"name\":\"message_id\""), 0u) << text;
  EXPECT_NE(text.find("\"indexing_settings\":{\"commit_timeout_secs\":1,\"merge_policy\":{\"maturation_period\":\"48h\","
                      "\"type\":\"stable_log\"},\"resources\":{\"heap_size\":128000000}}"),
            std::string::npos);
  EXPECT_EQ(config.find("doc_mapping")->find("field_mappings")->as_array().size(), 12u);

  // Each invalid directory fails with its own message; # and ? share one rule, and the \xFF byte
  // makes the path invalid UTF-8.
  EXPECT_EQ(local_index_config("relative/dir", test_user(), 1).error().message(), "local index directory must be absolute");
  EXPECT_EQ(local_index_config("/a#b", test_user(), 1).error().message(), "local index directory cannot contain # or ?");
  EXPECT_EQ(local_index_config("/a?b", test_user(), 1).error().message(), "local index directory cannot contain # or ?");
  EXPECT_EQ(local_index_config("/a\xFF", test_user(), 1).error().message(), "local index directory must be UTF-8");
}

// Nests a config under index_config, the shape the metadata readers expect.
json::Value metadata_of(const json::Value& config) {
  json::Object object;
  object.push_back("index_config", config);
  return json::Value(std::move(object));
}

// Returns a copy of config with one member replaced. It walks objects by every key but the last,
// then sets the last key; with {"index_uri"} it sets a top-level member.
json::Value with(json::Value config, std::initializer_list<std::string_view> path, json::Value value) {
  json::Value* at = &config;
  std::vector<std::string_view> keys(path);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) at = at->as_object().find(keys[i]);
  at->as_object().set(std::string(keys.back()), std::move(value));
  return config;
}

TEST(IndexConfigTest, UpdateKeepsTheStoredUriOfTheSameLocation) {
  // A stored URI that differs only by a trailing slash counts as the same location, and the update
  // keeps the stored form.
  auto wanted = index_config(test_user(), "file:///d/x/index", 1);
  auto existing = metadata_of(with(wanted, {"index_uri"}, "file:///d/x/index/"));
  auto update = index_update_config(wanted, existing).value();
  EXPECT_EQ(update.find("index_uri")->as_string(), "file:///d/x/index/");
  auto elsewhere = metadata_of(with(wanted, {"index_uri"}, "file:///d/y/index"));
  EXPECT_EQ(index_update_config(wanted, elsewhere).error().message(),
            "Quickwit index storage location does not match the expected location");
  // A stored index_uri that is not a string, here the number 5, is reported as no storage URI.
  EXPECT_EQ(index_update_config(wanted, metadata_of(with(wanted, {"index_uri"}, 5))).error().message(),
            "Quickwit index metadata has no storage URI");
}

TEST(IndexConfigTest, MessageIdMustStayFast) {
  auto wanted = index_config(test_user(), "file:///d/x/index", 1);
  EXPECT_TRUE(require_fast_message_id(metadata_of(wanted)).ok());
  auto fields = wanted.find("doc_mapping")->find("field_mappings")->as_array();
  // Dropping fast from the first mapping, message_id, makes the check fail, and the error prints
  // that mapping.
  fields[0].as_object().erase("fast");
  auto slow = metadata_of(with(wanted, {"doc_mapping", "field_mappings"}, fields));
  EXPECT_EQ(require_fast_message_id(slow).error().message(),
            "Quickwit message_id requires a fast field; rebuild the old index before ingestion: "
            "Some({\"name\":\"message_id\",\"stored\":true,\"tokenizer\":\"raw\",\"type\":\"text\"})");
  json::Object normalizer;
  normalizer.push_back("normalizer", "raw");
  // fast given as an object with a normalizer still counts as fast.
  fields[0].as_object().set("fast", json::Value(normalizer));
  EXPECT_TRUE(require_fast_message_id(metadata_of(with(wanted, {"doc_mapping", "field_mappings"}, fields))).ok());
  // An empty doc_mapping lacks field_mappings entirely, which is reported as a separate error.
  EXPECT_EQ(require_fast_message_id(metadata_of(with(wanted, {"doc_mapping"}, json::Object()))).error().message(),
            "Quickwit index has no field mappings");
}

// One ensure_index scenario: the responses served in order, the methods expected, an expected
// error prefix, and the created flag on success.
struct EnsureCase {
  const char* name;
  std::vector<ScriptedResponse> script;
  std::vector<std::string> methods;  // the requests sent, in order
  std::string error;                 // empty: success
  bool created = false;
};

TEST(IndexConfigTest, EnsureIndexCreatesOrUpdatesAsNeeded) {
  auto wanted = index_config(test_user(), "file:///d/x/index", 128'000'000);
  auto metadata = [](const json::Value& config) { return json::to_string(metadata_of(config)); };
  auto fields = wanted.find("doc_mapping")->find("field_mappings")->as_array();
  // Without the project_id mapping the schema is older, and ensure_index answers it with a PUT
  // that reports created as true.
  json::Array without_project;
  for (const auto& f : fields) {
    if (f.find("name")->as_string() != "project_id") without_project.push_back(f);
  }
  auto old_schema = with(wanted, {"doc_mapping", "field_mappings"}, without_project);
  // Only the heap differs here, so ensure_index sends a PUT and reports created as false.
  auto old_heap = with(wanted, {"indexing_settings", "resources", "heap_size"}, std::uint64_t{2'147'483'648});
  auto slow_fields = fields;
  slow_fields[0].as_object().erase("fast");
  auto slow = with(wanted, {"doc_mapping", "field_mappings"}, slow_fields);

  // In the lost race the POST gets 400 but the next GET finds the wanted config, so the call
  // succeeds without created. In "creation fails" that GET still finds nothing, so the POST error
  // is returned.
  const std::vector<EnsureCase> cases = {
      {"missing index is created", {{404, ""}, {200, "{}"}}, {"GET", "POST"}, "", true},
      {"current index is left alone", {{200, metadata(wanted)}}, {"GET"}, "", false},
      {"old schema is replaced", {{200, metadata(old_schema)}, {200, "{}"}}, {"GET", "PUT"}, "", true},
      {"old heap is updated", {{200, metadata(old_heap)}, {200, "{}"}}, {"GET", "PUT"}, "", false},
      {"slow message id", {{200, metadata(slow)}}, {"GET"},
       "Quickwit message_id requires a fast field; rebuild the old index before ingestion: Some(", false},
      {"lost creation race", {{404, ""}, {400, "exists"}, {200, metadata(wanted)}}, {"GET", "POST", "GET"}, "", false},
      {"creation fails", {{404, ""}, {400, "bad config"}, {404, ""}}, {"GET", "POST", "GET"},
       "Quickwit index creation failed: 400 Bad Request: bad config", false},
      {"update fails", {{200, metadata(old_heap)}, {500, "disk"}}, {"GET", "PUT"},
       "Quickwit index update failed with 500 Internal Server Error: disk", false},
      {"lookup fails", {{503, "later"}}, {"GET"}, "Quickwit index lookup failed with 503 Service Unavailable: later", false},
  };
  for (const auto& c : cases) {
    // Each case gets its own loop and server, so scripts and recorded requests never carry over
    // between cases.
    async::testing::Loop loop;
    FakeHttpServer server(loop.context());
    server.script(c.script);
    auto client = QuickwitClient::new_local("http://127.0.0.1:" + std::to_string(server.port()) + "/").value();
    auto result = loop.block_on(client.ensure_index(wanted));
    std::vector<std::string> methods;
    for (const auto& r : server.requests()) methods.push_back(r.method);
    EXPECT_EQ(methods, c.methods) << c.name;
    if (!c.error.empty()) {
      ASSERT_FALSE(result.ok()) << c.name;
      // rfind(prefix, 0) == 0 tests that the message starts with the expected text, because some
      // messages go on with the printed mapping.
      EXPECT_EQ(result.error().message().rfind(c.error, 0), 0u) << c.name << ": " << result.error().message();
      continue;
    }
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message();
    EXPECT_EQ(*result, c.created) << c.name;
    for (const auto& r : server.requests()) {
      // POST creates at /api/v1/indexes; GET and PUT address the user's index through its id
      // user-<uuid>.
      std::string expected_target = r.method == "POST" ? "/api/v1/indexes" : "/api/v1/indexes/user-" + kUser;
      EXPECT_EQ(r.target, expected_target) << c.name;
      // POST and PUT must carry the full wanted config, even when only the heap changed.
      if (r.method != "GET") {
        EXPECT_EQ(r.content_type, "application/json") << c.name;
        EXPECT_EQ(json::read(r.body).value(), wanted) << c.name;
      }
    }
  }
}

}  // namespace
}  // namespace norvane::search
