/*
 * Builds a complete snapshot line that decodes, which tests edit one key at a time, and fixes the
 * default locale for every test. snapshot_json fills every top-level key, and snapshot_line
 * applies an optional edit and serialises the object. snapshot decodes the result, recording a
 * failure but still returning a value.
 */
#pragma once

#include <gtest/gtest.h>

#include <QLocale>
#include <boost/json.hpp>
#include <functional>
#include <string>

#include "ui/records/snapshot.h"

// A whole, valid snapshot line to edit one key at a time, and the English locale the texts'
// numbers are written in.
namespace norvane::ui::testing {

class EnglishLocale : public ::testing::Environment {
 public:
  // Texts format numbers through the default QLocale, so setting US English makes grouping such as
  // "1,234" the same on every machine.
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};
// The inline variable registers the environment during static initialisation, before RUN_ALL_TESTS
// runs, and gtest takes ownership of the allocated object.
inline ::testing::Environment* const kEnglishLocale = ::testing::AddGlobalTestEnvironment(new EnglishLocale);

// One chat whose title the UTF-8 repair test searches for and whose project and source fields
// other tests replace.
inline constexpr const char* kChatJson = R"({"id":"codex/c1","title":"Fix the build","source":"codex",
  "project":{"kind":"github","user":"octo","repo":"tool"},"revision":{"kind":"git","branch":"main","commit":"0123456789abcdef"},
  "local":true,"uploaded":false,"index_status":"indexed","backup_current":false,"archive_status":"active"})";

inline boost::json::value chat_json() { return boost::json::parse(kChatJson); }

inline boost::json::value page_json() {
  return boost::json::parse(
      R"({"number":0,"size":20,"total":0,"loading":false,"request_id":0,"query":"","filter":"all"})");
}

// Every key the decoder requires is present. account_status, setup_status and selected_chat are
// null, so they read as absent unless a test sets them.
inline boost::json::object snapshot_json() {
  boost::json::object o;
  o["instance_id"] = "6f1c";
  o["revision"] = 3;
  o["lifecycle"] = "regular";
  o["session"] = boost::json::parse(R"({"status":"signed_out"})");
  o["account_generation"] = 0;
  o["activities"] = boost::json::parse(R"({"account":"idle","scan":"idle","cleanup":"idle","setup":"idle"})");
  o["preferences_pending"] = 0;
  o["updater"] = boost::json::parse(R"({"available":false,"request_id":0,"completed_id":0})");
  o["mcp"] = boost::json::parse(R"({"codex":"installed","claude_code":"installed"})");
  o["mcp_setup"] = boost::json::parse(R"({"codex":false,"claude_code":false})");
  o["local"] = boost::json::parse(R"({"kind":"local_index_complete","metrics":{"checked":5,"changing":0,"new_messages":0,"errors":0}})");
  o["turbo"] = boost::json::parse(R"({"enabled":false,"cpu_percent":0.0,"memory_bytes":0})");
  o["upload"] = boost::json::parse(R"({"kind":"sign_in_to_upload"})");
  o["account_status"] = nullptr;
  o["setup_status"] = nullptr;
  o["chats"] = boost::json::array{chat_json()};
  o["search_results"] = boost::json::array{};
  o["search_notices"] = boost::json::array{};
  o["chat_page"] = page_json();
  o["projects"] = boost::json::array{};
  o["project_page"] = page_json();
  o["selected_chat"] = nullptr;
  o["related"] = boost::json::parse(R"({"parent":null,"chats":[],"page":{"number":0,"size":20,"total":0}})");
  o["catalog_loaded"] = true;
  o["catalog_total"] = 5;
  o["cleanup"] = boost::json::parse(R"({"kind":"idle"})");
  o["cleanup_chats"] = boost::json::array{};
  o["cleanup_page"] = page_json();
  o["cleanup_scope"] = "all";
  o["notifications"] = boost::json::array{};
  return o;
}

// The snapshot line after `edit` changed the base object.
inline std::string snapshot_line(const std::function<void(boost::json::object&)>& edit = {}) {
  boost::json::object o = snapshot_json();
  if (edit) edit(o);
  return boost::json::serialize(o);
}

inline AppSnapshot snapshot(const std::function<void(boost::json::object&)>& edit = {}) {
  auto decoded = decode_snapshot(snapshot_line(edit));
  EXPECT_TRUE(decoded.ok()) << (decoded.ok() ? "" : decoded.error().message());
  // A failed decode yields a default AppSnapshot, so the calling test can continue and report its
  // own mismatches.
  return decoded.ok() ? *decoded : AppSnapshot{};
}

}  // namespace norvane::ui::testing
