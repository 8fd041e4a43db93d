/*
 * Checks the service-state readers by reading hand-written JSON and writing the result back, so
 * one table pins both what each reader accepts and the form it writes. The readers cover
 * activities, MCP setup and update, turbo indexing, the updater, lifecycle, activity and MCP
 * target. A second test checks sanitized_cpu_sample and that the turbo writer keeps non-finite CPU
 * values as numbers.
 */
#include "desktop-common/store/service_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "desktop-common/tests/record_test_util.h"

namespace norvane::desktop {
namespace {

using testing::json_of;
using testing::parse;

// Reads `text` with `read` and writes it back; nullopt when reading fails.
template <typename Read>
std::optional<std::string> reread(Read read, const char* text) {
  // Any reader failure collapses to nullopt, so the table needs only the written text or nullptr
  // per case.
  auto value = read(parse(text));
  if (!value.ok()) return std::nullopt;
  return json_of(*value);
}

TEST(ServiceStateTest, ReadsByItsRules) {
  struct Case {
    // A type-erased reader lets one table mix readers that return different types.
    std::function<std::optional<std::string>(const char*)> read;
    const char* text;
    const char* written;  // nullptr: reading fails
  };
  auto activities = [](const char* t) { return reread(read_activities, t); };
  auto setup = [](const char* t) { return reread(read_mcp_setup, t); };
  auto mcp = [](const char* t) { return reread(read_mcp_update, t); };
  auto turbo = [](const char* t) { return reread(read_turbo_indexing, t); };
  auto updater = [](const char* t) { return reread(read_updater_state, t); };
  auto lifecycle = [](const char* t) { return reread(read_lifecycle, t); };
  auto activity = [](const char* t) { return reread(read_activity, t); };
  auto target = [](const char* t) { return reread(read_mcp_target, t); };
  // The cases cover these rules. Unknown fields are dropped on write. Every activity field is
  // required. Names must match case and use underscores. A repeated key fails. Setup needs both
  // booleans and writes codex first whatever the input order. A null cpu_percent fails, while an
  // integer 0 writes as 0.0. request_id takes the full unsigned 64-bit range but refuses -1.
  const Case cases[] = {
      {activities, R"({"account":"idle","scan":"scanning","cleanup":"idle","setup":"idle","other":[1,2]})",
       R"({"account":"idle","scan":"scanning","cleanup":"idle","setup":"idle"})"},
      {activities, R"({"account":"idle","scan":"idle","cleanup":"idle"})", nullptr},
      {activities, R"({"account":"Idle","scan":"idle","cleanup":"idle","setup":"idle"})", nullptr},
      {activities, R"({"account":"idle","scan":"idle","cleanup":"idle","setup":"idle","setup":"idle"})", nullptr},
      {lifecycle, R"("starting")", R"("starting")"},
      {activity, R"("starting")", R"("starting")"},
      {lifecycle, R"("paused")", nullptr},
      {activity, R"("paused")", nullptr},
      {lifecycle, "null", nullptr},
      {setup, R"({"codex":true})", nullptr},
      {setup, R"({"codex":1,"claude_code":false})", nullptr},
      {setup, R"({"claude_code":true,"codex":false})", R"({"codex":false,"claude_code":true})"},
      {mcp, R"({"codex":"installed","claude_code":"unknown"})", nullptr},
      {mcp, R"({"codex":"installed_for_another_server","claude_code":"check_failed"})",
       R"({"codex":"installed_for_another_server","claude_code":"check_failed"})"},
      {turbo, R"({"enabled":false,"cpu_percent":0,"memory_bytes":0})",
       R"({"enabled":false,"cpu_percent":0.0,"memory_bytes":0})"},
      {turbo, R"({"enabled":false,"cpu_percent":null,"memory_bytes":0})", nullptr},
      {turbo, R"({"enabled":true,"cpu_percent":12.5,"memory_bytes":512})",
       R"({"enabled":true,"cpu_percent":12.5,"memory_bytes":512})"},
      // Past the float range the nearest finite float is kept, so the value still writes as a number.
      {turbo, R"({"enabled":true,"cpu_percent":1e39,"memory_bytes":0})",
       R"({"enabled":true,"cpu_percent":3.4028235e+38,"memory_bytes":0})"},
      {updater, R"({"available":true,"request_id":18446744073709551615,"completed_id":0})",
       R"({"available":true,"request_id":18446744073709551615,"completed_id":0})"},
      {updater, R"({"available":true,"request_id":-1,"completed_id":0})", nullptr},
      {target, R"("claude_code")", R"("claude_code")"},
      {target, R"("claude-code")", nullptr},
  };
  for (const Case& c : cases) {
    auto written = c.read(c.text);
    if (!c.written) {
      EXPECT_FALSE(written) << c.text;
    } else {
      EXPECT_EQ(written.value_or("<failed>"), c.written) << c.text;
    }
  }
}

TEST(ServiceStateTest, CpuSamplesStayFiniteAndNonNegative) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // NaN, negatives and negative infinity all become 0.
  EXPECT_EQ(sanitized_cpu_sample(std::nanf("")), 0.0f);
  EXPECT_EQ(sanitized_cpu_sample(-3.0f), 0.0f);
  EXPECT_EQ(sanitized_cpu_sample(-kInf), 0.0f);
  EXPECT_EQ(sanitized_cpu_sample(kInf), std::numeric_limits<float>::max());
  // Values above 100 pass unchanged, so only NaN, negatives and infinities are altered.
  EXPECT_EQ(sanitized_cpu_sample(250.5f), 250.5f);

  // An infinite sample, once kept by the store, still writes and reads back.
  TurboIndexing turbo{true, sanitized_cpu_sample(kInf), 1};
  auto back = read_turbo_indexing(parse(json_of(turbo)));
  ASSERT_TRUE(back.ok()) << json_of(turbo);
  EXPECT_EQ(*back, turbo);

  // Even a value set around the store never writes as null.
  EXPECT_EQ(json_of(TurboIndexing{true, kInf, 0}), R"({"enabled":true,"cpu_percent":3.4028235e+38,"memory_bytes":0})");
  EXPECT_EQ(json_of(TurboIndexing{true, std::nanf(""), 0}), R"({"enabled":true,"cpu_percent":0.0,"memory_bytes":0})");
}

}  // namespace
}  // namespace norvane::desktop
