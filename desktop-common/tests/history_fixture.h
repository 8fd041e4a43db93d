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
#include "desktop-common/local_index.h"
#include "desktop-common/tests/local_index_fixture.h"
#include "desktop-common/tests/session_fixture.h"
#include "search/tests/stand_in_engine.h"

namespace norvane::desktop::testing {

inline constexpr const char* kStandInUser = "user_01STANDIN";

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
