#pragma once

// The setting of the history search and tool tests: the online stand-in with a client (signed
// out until a test signs in), the stand-in search engine and a local index over it, and chat files
// indexed into it through the index jobs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common-api/user_id.h"
#include "desktop-common/account/tests/session_fixture.h"
#include "desktop-common/local_index/local_index.h"
#include "desktop-common/local_index/tests/local_index_fixture.h"
#include "search/tests/stand_in_engine.h"

namespace norvane::desktop::testing {

inline constexpr const char* kStandInUser = "user_01STANDIN";

inline std::string codex_item(const std::string& payload) {
  return R"({"timestamp":"2026-03-01T09:00:01.000Z","type":"response_item","payload":)" + payload + "}\n";
}

// A Codex chat holding `calls` calls of our own search tool about zebras, with their outputs.
inline std::string codex_own_calls(const std::string& id, int calls) {
  std::string chat = codex_chat(id, 1, "apple");
  for (int n = 0; n < calls; ++n) {
    const std::string call = "call_" + std::to_string(n);
    chat += codex_item(R"({"type":"function_call","id":"f)" + std::to_string(n) + R"(","call_id":")" + call +
                       R"(","name":"search_project_history","namespace":"mcp__norvane","arguments":"{\"query\":\"zebra\"}"})");
    chat += codex_item(R"({"type":"function_call_output","call_id":")" + call + R"(","output":"zebra stripes found"})");
  }
  return chat;
}

// A Claude Code chat whose assistant calls our search tool about zebras and gets its result.
inline std::string claude_own_call() {
  const std::string head =
      R"("isSidechain":false,"timestamp":"2026-03-04T05:06:07.890Z","userType":"external","entrypoint":"cli","cwd":"/a","sessionId":"s","version":"2.1.3","gitBranch":"main",)";
  return R"({"parentUuid":null,)" + head +
         R"("uuid":"a-1","type":"assistant","requestId":"r","message":{"model":"m","id":"msg_1","type":"message","role":"assistant","content":[{"type":"tool_use","id":"toolu_1","name":"mcp__norvane__search_project_history","input":{"query":"zebra"},"caller":{"type":"direct"},"provider_specific_fields":null}],"stop_reason":"tool_use","stop_sequence":null,"stop_details":null,"usage":{"input_tokens":1,"cache_creation_input_tokens":0,"cache_read_input_tokens":0,"output_tokens":1,"server_tool_use":{"web_search_requests":0,"web_fetch_requests":0},"service_tier":"standard","cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0},"inference_geo":null,"iterations":[],"speed":null},"diagnostics":null,"container":null,"context_management":{"applied_edits":[]}}})"
         "\n"
         R"({"parentUuid":"a-1",)" + head +
         R"("uuid":"u-2","type":"user","sourceToolAssistantUUID":"a-1","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_1","content":"zebra stripes found"}]}})"
         "\n";
}

class HistoryFixture : public SessionFixture {
 protected:
  HistoryFixture() {
    std::filesystem::create_directories(home());
    auto index = LocalIndex::new_with_index_heap(engine_.url(), root_ / "state.search", common_api::Uuid{}, 128'000'000);
    if (!index) throw std::runtime_error(index.error().chain());
    index_.emplace(std::move(index).value());
  }

  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path state_path() const { return root_ / "state.json"; }
  LocalIndex& index() { return *index_; }
  LocalIndex account_index() { return index().with_owner(common_api::user_id_from_subject(kStandInUser)); }

  // Signs in and fills the session cache, so the account's index is the one searched.
  void sign_in() {
    store_signed_in_token();
    auto token = run(runtime_, client_.access_token());
    ASSERT_TRUE(token) << token.error().display();
  }

  // Keeps `bytes` as the account's online copy of a chat, for restores.
  void save_online(common_api::SourceKind source, const std::string& id, const std::string& bytes) {
    online_service::SavedCopy copy{kStandInUser, std::string(common_api::to_string(source)), id, bytes};
    control("/control/objects", common::codec::to_text(copy));
  }

  // Writes a chat file and indexes it into `index`.
  LocalTrace add_chat(const LocalIndex& into, const std::string& id, const std::string& content,
                      common_api::SourceKind source = common_api::SourceKind::codex) {
    const auto path = home() / (id + ".jsonl");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    LocalTrace trace = describe_chat(id, path, source);
    auto report = run(runtime_, into.index_traces({trace}));
    EXPECT_TRUE(report) << report.error().chain();
    return trace;
  }

  search::testing::StandInEngine engine_{root_ / "engine"};
  std::optional<LocalIndex> index_;
};

}  // namespace norvane::desktop::testing
