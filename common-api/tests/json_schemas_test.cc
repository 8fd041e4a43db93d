#include "common-api/json_schemas.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "common/json/writer.h"
#include "common/tests/test_data.h"

namespace norvane::common_api {
namespace {

struct Golden {
  std::string file;
  std::function<common::json::Value()> schema;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

std::string read_golden(const std::string& name) {
  std::string out = norvane::testing::read_test_data("schemas/" + name);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

class SchemaGolden : public ::testing::TestWithParam<Golden> {};

TEST_P(SchemaGolden, MatchesTheGoldenText) {
  const Golden& g = GetParam();
  std::string expected = read_golden(g.file);
  ASSERT_FALSE(expected.empty()) << "missing golden file " << g.file;
  EXPECT_EQ(common::json::to_string(g.schema()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchemaGolden,
    ::testing::Values(
        Golden{"chat_id.json", chat_id_schema}, Golden{"source_kind.json", source_kind_schema},
        Golden{"project_id.json", project_id_schema}, Golden{"history_view.json", history_view_schema},
        Golden{"history_child.json", history_child_schema}, Golden{"history_match.json", history_match_schema},
        Golden{"history_read_request.reading.json", [] { return history_read_request_schema(SchemaDirection::reading); }},
        Golden{"history_read_request.writing.json", [] { return history_read_request_schema(SchemaDirection::writing); }},
        Golden{"history_read_response.reading.json", [] { return history_read_response_schema(SchemaDirection::reading); }},
        Golden{"history_read_response.writing.json", [] { return history_read_response_schema(SchemaDirection::writing); }},
        Golden{"history_view_reference.json", [] { return schema_reference(kHistoryViewDefinition); }}));

}  // namespace
}  // namespace norvane::common_api
