#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/codex/codex_record.h"

// Each payload kind of a Codex line, read from a whole line: "ok" when it is read and writes back
// to the same value, otherwise the exact words the chat parser would show.
namespace norvane::common::codex {
namespace {

std::string line(std::string_view type, std::string_view payload) {
  return R"({"timestamp":"2026-01-02T03:04:05Z","type":")" + std::string(type) + R"(","payload":)" +
         std::string(payload) + "}";
}

std::string outcome(const std::string& text) {
  auto record = parse_record(4, text);
  return record ? "ok" : record.error().message();
}

std::string invalid(std::string_view why) { return "line 4: invalid Codex schema: " + std::string(why); }
const std::string kMismatch = "line 4: parsed Codex schema did not preserve every JSON field";

struct Case {
  std::string line;
  std::string expected;
};

void expect_outcomes(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(outcome(c.line), c.expected) << c.line;
}

// --- Turn context ----------------------------------------------------------------------------

std::string turn(std::string_view extra = "") {
  return line("turn_context", R"({"cwd":"/w","approval_policy":"never","sandbox_policy":{"type":"read-only"},)"
                              R"("model":"m","summary":"auto")" +
                                  std::string(extra) + "}");
}

TEST(CodexTurnContext, Lines) {
  const std::string full_sandbox =
      R"(,"sandbox_policy":{"type":"any text","writable_roots":[],"network_access":true,)"
      R"("exclude_tmpdir_env_var":false,"exclude_slash_tmp":true})";
  const std::string profile =
      R"(,"permission_profile":{"type":"p","network":"on","file_system":{"type":"t","entries":[)"
      R"({"path":{"type":"special","value":{"a":[1,2.5]}},"access":"read"},)"
      R"({"path":{"type":"path","path":"/x"},"access":"write","missing_path_behavior":"create"}]}})";
  const std::string settings = R"(,"collaboration_mode":{"mode":"plan","settings":{"model":"m",)";
  expect_outcomes({
      {turn(), "ok"},
      {turn(R"(,"turn_id":"t","root_turn_id":"r","workspace_roots":[],"current_date":"d","timezone":"z",)"
            R"("approvals_reviewer":"a","file_system_sandbox_policy":{"kind":"k","entries":[]},)"
            R"("active_permission_profile":{"id":"i"},"comp_hash":"h","personality":"p",)"
            R"("multi_agent_version":"v","multi_agent_mode":"m","realtime_active":false,"effort":"high")"),
       "ok"},
      // The last "sandbox_policy" counts (repeated keys keep their last value).
      {turn(full_sandbox), "ok"},
      {turn(profile), "ok"},
      {turn(settings + R"("reasoning_effort":null,"developer_instructions":null}})"), "ok"},
      // Null when none: the key must be there.
      {turn(settings + R"("developer_instructions":"d"}})"), kMismatch},
      // Omitted when none: an explicit null fails the round trip, also for a JSON value.
      {turn(R"(,"workspace_roots":null)"), kMismatch},
      {turn(R"(,"realtime_active":null)"), kMismatch},
      {turn(R"(,"permission_profile":{"type":"p","file_system":{"type":"t","entries":[{"path":{"type":"x","value":null},"access":"a"}]}})"),
       kMismatch},
      {turn(R"(,"realtime_active":"false")"), invalid("invalid type: string \"false\", expected a boolean")},
      {line("turn_context", R"({"cwd":"/w","approval_policy":"never","sandbox_policy":{"type":"x"},"model":"m"})"),
       invalid("missing field `summary`")},
      {turn(R"(,"sandbox":{})"),
       invalid("unknown field `sandbox`, expected one of `turn_id`, `root_turn_id`, `cwd`, `workspace_roots`, "
               "`current_date`, `timezone`, `approval_policy`, `approvals_reviewer`, `sandbox_policy`, "
               "`permission_profile`, `file_system_sandbox_policy`, `active_permission_profile`, `model`, "
               "`comp_hash`, `personality`, `collaboration_mode`, `multi_agent_version`, `multi_agent_mode`, "
               "`realtime_active`, `effort`, `summary`")},
      // "kind" and "type" are ordinary keys, so each record knows only its own.
      {turn(R"(,"file_system_sandbox_policy":{"type":"k","entries":[]})"),
       invalid("unknown field `type`, expected `kind` or `entries`")},
      {turn(R"(,"active_permission_profile":{"id":"i","name":"n"})"), invalid("unknown field `name`, expected `id`")},
      {turn(R"(,"file_system_sandbox_policy":{"kind":"k"})"), invalid("missing field `entries`")},
      // A record given as the array of its values is read, then written as an object.
      {turn(R"(,"active_permission_profile":["i"])"), kMismatch},
      {line("turn_context", R"([null,null,"/w"])"), invalid("invalid length 3, expected struct TurnContext with 21 elements")},
  });
}

// --- Token usage and world state -------------------------------------------------------------

std::string usage(std::string_view cache_write = "") {
  return R"({"input_tokens":10,"cached_input_tokens":2,)" + std::string(cache_write) +
         R"("output_tokens":5,"reasoning_output_tokens":1,"total_tokens":15})";
}

std::string usage_record(std::string_view usage_value) {
  return line("token_usage_record", R"({"thread_id":"th","turn_id":"tu","session_id":"s","root_turn_id":"r",)"
                                    R"("response_id":"re","usage":)" +
                                        std::string(usage_value) + R"(,"turn_token_usage":)" + usage() +
                                        R"(,"thread_token_usage":)" + usage() + "}");
}

TEST(CodexTokenUsage, Lines) {
  expect_outcomes({
      {usage_record(usage()), "ok"},
      {usage_record(usage(R"("cache_write_input_tokens":null,)")), "ok"},
      {usage_record(usage(R"("cache_write_input_tokens":3,)")), "ok"},
      {usage_record(R"({"input_tokens":1.5})"), invalid("invalid type: floating point `1.5`, expected u64")},
      {usage_record(R"({"output_tokens":-1})"), invalid("invalid value: integer `-1`, expected u64")},
      {usage_record(R"({"cached_input_tokens":0,"output_tokens":0,"reasoning_output_tokens":0})"),
       invalid("missing field `input_tokens`")},
      {usage_record(R"([1,2,null])"), invalid("invalid length 3, expected struct TokenUsage with 6 elements")},
      {line("token_usage_record", R"({"session_id":null})"), invalid("invalid type: null, expected a string")},
      {line("token_usage_record", R"({"extra":1})"),
       invalid("unknown field `extra`, expected one of `thread_id`, `turn_id`, `session_id`, `root_turn_id`, "
               "`response_id`, `usage`, `turn_token_usage`, `thread_token_usage`")},
      {line("world_state", R"({"full":false,"state":null})"), "ok"},
      {line("world_state", R"({"full":true,"state":{"b":[1,-2,3.0],"a":"x"}})"), "ok"},
      {line("world_state", R"({"full":true})"), invalid("missing field `state`")},
      {line("world_state", R"([true,{},1])"), invalid("invalid length 3, expected 2 elements in sequence")},
  });
}

}  // namespace
}  // namespace norvane::common::codex
