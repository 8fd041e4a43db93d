#include "common-api/navigation.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "common-api/json_text.h"
#include "common-api/tests/record_refusal.h"
#include "common/json/reader.h"
#include "common/json/writer.h"

namespace norvane::common_api {
namespace {

common::json::Value parse(std::string_view text) { return *common::json::read(text, common::json::kOwnRecord); }

TEST(HistoryReadRequest, MissingKeysReadAsDefaultsAndAllKeysAreWritten) {
  auto request = common::codec::read<HistoryReadRequest>(parse(R"({"path":"/codex/c"})"));
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(request->view, HistoryView::value);
  EXPECT_FALSE(request->cursor || request->before || request->after);
  EXPECT_EQ(write_json_text(*request), R"({"path":"/codex/c","view":"value","cursor":null,"before":null,"after":null})");

  std::string full = R"({"path":"/codex/c/3#/a","view":"context","cursor":"k","before":21,"after":0})";
  EXPECT_EQ(write_json_text(*common::codec::read<HistoryReadRequest>(parse(full))), full);
}

TEST(HistoryReadRequest, ViewReadsFromItsNameOrOneKeyObject) {
  auto request = common::codec::read<HistoryReadRequest>(parse(R"({"view":{"children":null},"path":"/p"})"));
  ASSERT_TRUE(request.ok()) << request.error().message();
  EXPECT_EQ(request->view, HistoryView::children);
}

TEST(HistoryReadResponse, NullValueReadsAsAbsentAndAbsentKeysAreLeftOut) {
  auto response = read_json_text<HistoryReadResponse>(R"({"value":null,"truncated":false})");
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_FALSE(response->value || response->text || response->children || response->next_cursor);
  EXPECT_EQ(common::json::to_string(to_json_value(*response)), R"({"next_cursor":null,"truncated":false})");
}

TEST(HistoryReadResponse, JsonValueHoldsKeysInAscendingOrder) {
  HistoryReadResponse response{parse(R"({"z":1,"a":[{"y":null,"b":true}]})"), "raw", std::vector{HistoryChild{"/c/1", "object"}},
                               true, "next"};
  EXPECT_EQ(common::json::to_string(to_json_value(response)),
            R"({"children":[{"path":"/c/1","type":"object"}],"next_cursor":"next","text":"raw","truncated":true,)"
            R"("value":{"a":[{"b":true,"y":null}],"z":1}})");
  // As text, the declared order stays and the whole response reads back.
  std::string text = write_json_text(response);
  EXPECT_EQ(text, R"({"value":{"z":1,"a":[{"y":null,"b":true}]},"text":"raw","children":[{"path":"/c/1","type":"object"}],)"
                  R"("truncated":true,"next_cursor":"next"})");
  EXPECT_EQ(write_json_text(*read_json_text<HistoryReadResponse>(text)), text);
  EXPECT_EQ(common::json::to_string(to_json_value(HistoryMatch{"/p", "ex", false})),
            R"({"excerpt":"ex","path":"/p","truncated":false})");
}

TEST(HistorySearchRequest, WritesEveryKeyInOrder) {
  HistorySearchRequest request{"needle", std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt, false};
  EXPECT_EQ(write_json_text(request),
            R"({"query":"needle","path":null,"chats":[],"project_id":null,"limit":null,"cursor":null,"include_norvane":false})");
  request = {"q", "/codex/c", {ChatRef{SourceKind::codex, *ChatId::from_str("c")}},
             *ProjectId::from_str("path:/w"), 20, "k", true};
  std::string text = write_json_text(request);
  EXPECT_EQ(text,
            R"({"query":"q","path":"/codex/c","chats":[{"source":"codex","chat_id":"c"}],"project_id":"path:/w",)"
            R"("limit":20,"cursor":"k","include_norvane":true})");
  EXPECT_EQ(write_json_text(*read_json_text<HistorySearchRequest>(text)), text);
}

TEST(HistorySearchResponse, NotesDefaultToEmpty) {
  auto response = read_json_text<HistorySearchResponse>(
      R"({"results":[{"path":"/p","excerpt":"e","truncated":true}],"scan_complete":true})");
  ASSERT_TRUE(response.ok()) << response.error().message();
  EXPECT_TRUE(response->notes.empty());
  EXPECT_EQ(write_json_text(*response),
            R"({"results":[{"path":"/p","excerpt":"e","truncated":true}],"next_cursor":null,"scan_complete":true})");
  std::string full = R"({"results":[],"next_cursor":"n","scan_complete":false,"notes":[{"path":"/p","note":"gone"}]})";
  EXPECT_EQ(write_json_text(*read_json_text<HistorySearchResponse>(full)), full);
}

using testing::Refusal;
using testing::reader;
using testing::RecordRefuses;

INSTANTIATE_TEST_SUITE_P(
    Navigation, RecordRefuses,
    ::testing::Values(
        Refusal{"BeforeTooLarge", reader<HistoryReadRequest>(), R"({"path":"/p","before":300})",
                "invalid value: integer `300`, expected u8"},
        Refusal{"AfterNegative", reader<HistoryReadRequest>(), R"({"path":"/p","after":-1})",
                "invalid value: integer `-1`, expected u8"},
        Refusal{"ViewNull", reader<HistoryReadRequest>(), R"({"path":"/p","view":null})",
                "invalid type: null, expected string or map"},
        Refusal{"ViewNumber", reader<HistoryReadRequest>(), R"({"path":"/p","view":1})",
                "invalid type: integer `1`, expected string or map"},
        Refusal{"ViewUnknown", reader<HistoryReadRequest>(), R"({"path":"/p","view":"tree"})",
                "unknown variant `tree`, expected one of `value`, `children`, `context`"},
        Refusal{"RequestNotObject", reader<HistoryReadRequest>(), R"("/p")",
                "invalid type: string \"/p\", expected struct HistoryReadRequest"},
        Refusal{"ChildExtraKey", reader<HistoryReadResponse>(),
                R"({"children":[{"path":"/p","type":"string","size":1}],"truncated":false})",
                "unknown field `size`, expected `path` or `type`"},
        Refusal{"ChildNotObject", reader<HistoryReadResponse>(), R"({"children":["x"],"truncated":false})",
                "invalid type: string \"x\", expected struct HistoryChild"},
        Refusal{"ResponseNotObject", reader<HistoryReadResponse>(), "true",
                "invalid type: boolean `true`, expected struct HistoryReadResponse"},
        Refusal{"NoteWithoutNote", reader<HistorySearchResponse>(),
                R"({"results":[],"scan_complete":true,"notes":[{"path":"/p"}]})", "missing field `note`"},
        Refusal{"NoteNotObject", reader<HistorySearchResponse>(), R"({"results":[],"scan_complete":true,"notes":[1]})",
                "invalid type: integer `1`, expected struct HistoryNote"},
        Refusal{"MatchExtraKey", reader<HistorySearchResponse>(),
                R"({"results":[{"path":"/p","excerpt":"e","truncated":false,"score":2}],"scan_complete":true})",
                "unknown field `score`, expected one of `path`, `excerpt`, `truncated`"},
        Refusal{"MatchNotObject", reader<HistorySearchResponse>(), R"({"results":[null],"scan_complete":true})",
                "invalid type: null, expected struct HistoryMatch"},
        Refusal{"SearchResponseNotObject", reader<HistorySearchResponse>(), "\"x\"",
                "invalid type: string \"x\", expected struct HistorySearchResponse"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace norvane::common_api
