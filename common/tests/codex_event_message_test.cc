/*
 * Tests how event_msg payloads are read, one payload per case. Each payload is wrapped in a whole
 * Codex line by testing::event_outcome. The result is compared with "ok", "round trip" or the
 * exact reading error. Each builder below yields a payload that reads for one event kind and takes
 * extra text just before its closing brace, so most cases are a single edit away from an accepted
 * payload. The cases go from the tag itself (names, integer indexes, array forms) to each kind's
 * required keys, its null-when-none against omitted-when-none keys, and the integer ranges of its
 * numbers.
 */
#include <gtest/gtest.h>

#include "common/codex/event_message.h"
#include "common/tests/codex_lines.h"

namespace norvane::common::codex {
namespace {

using testing::event_outcome;

// One case: a payload and the outcome string event_outcome must return for it.
struct Case {
  std::string payload;
  std::string expected;  // "ok", "round trip" or the reading error
};

// Tail of the unknown-variant error, listing the fifteen tags in declaration order. The same order
// numbers them for integer tags: 0 reads as task_started, and 15 is one past the last, which the
// `{"type":15}` case rejects with `0 <= i < 15`. The `{"type":0,...}` case carries the same keys
// as an accepted task_started payload, yet it only reaches "round trip".
const std::string kKinds =
    "one of `task_started`, `task_complete`, `thread_settings_applied`, `thread_goal_updated`, "
    "`context_compacted`, `turn_aborted`, `token_count`, `item_completed`, `user_message`, `agent_message`, "
    "`agent_reasoning`, `web_search_end`, `mcp_tool_call_end`, `patch_apply_end`, `sub_agent_activity`";

// Smallest task_started the cases accept once model_context_window is added. `more` is spliced
// after the last key and before the closing brace, so it must begin with a comma. started("")
// gives "round trip", while an explicit `"model_context_window":null` gives "ok". The key is
// therefore null when none and must be present. Its value is a u64, so -1 and 128000.0 are
// rejected, while started_at is an i64 that takes -5 but not 2^63.
std::string started(std::string_view more) {
  return R"({"type":"task_started","turn_id":"t","collaboration_mode_kind":"default")" + std::string(more) + "}";
}
// Smallest user_message: images, local_images and text_elements are required arrays, and a null in
// place of one is rejected as not a sequence. Among the optional keys, audio reads as null, [] or
// absent, but a string is rejected. `"client_id":null` fails the round trip, so client_id is
// omitted when none.
std::string user(std::string_view more) {
  return R"({"type":"user_message","message":"hi","images":[],"local_images":[],"text_elements":[])" +
         std::string(more) + "}";
}
// thread_goal_updated uses camelCase at the event level too. A snake_case thread_id without
// threadId gives "missing field `threadId`". Extra keys such as turnId or turn_id are read over,
// but they make the write-back differ ("round trip"). `goal` is inserted raw, so it may be an
// object, an array or any JSON.
std::string goal(std::string_view goal) {
  return R"({"type":"thread_goal_updated","threadId":"th","goal":)" + std::string(goal) + "}";
}
// A complete ThreadGoal with all seven keys in the order of its array form, so
// `["th","o","s",0,0,-5,9]` lines up with it. That array form reads, then is written as an object,
// giving "round trip". createdAt takes -5, while tokensUsed rejects -1 as not a u64. The record is
// closed, so any other key is rejected by name.
const std::string kGoal =
    R"({"threadId":"th","objective":"o","status":"active","tokensUsed":0,"timeUsedSeconds":0,"createdAt":-5,)"
    R"("updatedAt":9})";
// mcp_tool_call_end with call_id, duration and invocation. `more` needs a leading comma. result is
// required (mcp_end("") reports it missing), yet `"result":null` is accepted.
std::string mcp_end(std::string_view more) {
  return R"({"type":"mcp_tool_call_end","call_id":"c","duration":{"secs":1,"nanos":2},"invocation":{})" +
         std::string(more) + "}";
}
// Minimal completed thread item, so the item_completed cases vary only the event's own keys.
const std::string kPlan = R"({"type":"Plan","id":"p","text":"t"})";

// A full token usage record with all five counts. It is used for both total_token_usage and
// last_token_usage.
const std::string kUsage =
    R"({"input_tokens":10,"cached_input_tokens":0,"output_tokens":5,"reasoning_output_tokens":0,"total_tokens":15})";
// token_count with rate_limits null and an info record. `window` lands inside info after
// last_token_usage, so model_context_window is an info field here. Unlike task_started's, it is
// required and must not be null: leaving it out reports it missing, and null is rejected as not a
// u64.
std::string info(std::string_view window) {
  return R"({"type":"token_count","rate_limits":null,"info":{"total_token_usage":)" + kUsage +
         R"(,"last_token_usage":)" + kUsage + std::string(window) + "}}";
}
// All nine rate-limit keys as null, without a trailing comma. limits(kNineNulls) is the "ok"
// baseline, and limits("") fails the round trip, so these keys are written as null when none. In
// the cases, find of `"spend` cuts just before spend_control_reached. That keeps the first six
// keys with their trailing comma, and the case then appends plan_type and rate_limit_reached_type.
// With spend_control_reached left out, that line still reads "ok".
const std::string kNineNulls =
    R"("limit_id":null,"limit_name":null,"primary":null,"secondary":null,"credits":null,"individual_limit":null,)"
    R"("spend_control_reached":null,"plan_type":null,"rate_limit_reached_type":null)";
// `keys` becomes the whole body of rate_limits, with info null. The record is closed, so an extra
// key after the nine nulls is rejected and the error lists all nine names.
std::string limits(std::string_view keys) {
  return R"({"type":"token_count","info":null,"rate_limits":{)" + std::string(keys) + "}}";
}
// The nine nulls with one of them replaced: a repeated key keeps its last value.
std::string with_limits(std::string_view key_and_value) {
  // The comma is added here, so `key_and_value` takes no leading comma, unlike the `more` argument
  // of the other builders.
  return limits(kNineNulls + "," + std::string(key_and_value));
}
// Collaboration mode whose settings give reasoning_effort and developer_instructions as explicit
// nulls. The turn-context cases show these two keys are null when none, so dropping either would
// turn the settings baseline into "round trip".
const std::string kCollaboration =
    R"({"mode":"default","settings":{"model":"m","reasoning_effort":null,"developer_instructions":null}})";
// thread_settings_applied with model, model_provider_id, approval_policy, cwd, permission_profile
// and collaboration_mode. `more` is spliced inside thread_settings, after collaboration_mode, so
// it adds settings keys rather than event keys. ThreadSettings is closed and lists twelve fields:
// sandbox_policy is rejected, and the array form needs all twelve elements, with 11 rejected. cwd
// and permission_profile are required. A top-level `"reasoning_effort":null` fails the round trip,
// so at this level it is omitted when none, unlike inside the collaboration settings.
std::string settings(std::string_view more) {
  return R"({"type":"thread_settings_applied","thread_settings":{"model":"m","model_provider_id":"openai",)"
         R"("approval_policy":"never","cwd":"/w","permission_profile":{"type":"managed"},"collaboration_mode":)" +
         kCollaboration + std::string(more) + "}}";
}

// The comments inside the array name each group: the frame, turn kinds, message kinds, goals,
// token counts and rate limits, thread settings, then item, agent and tool kinds.
TEST(CodexEventMessage, Lines) {
  const Case cases[] = {
      // The frame.
      {R"({"type":"context_compacted"})", "ok"},
      {R"({"type":"context_compacted","turn_id":"t"})", "round trip"},
      {R"({"type":"TaskStarted","turn_id":"t"})", "unknown variant `TaskStarted`, expected " + kKinds},
      {R"({"type":0,"turn_id":"t","collaboration_mode_kind":"k","model_context_window":null})", "round trip"},
      {R"({"type":15})", "invalid value: integer `15`, expected variant index 0 <= i < 15"},
      {R"({"type":null})", "invalid type: null, expected variant identifier"},
      {R"({"turn_id":"t"})", "missing field `type`"},
      {R"("task_started")", "invalid type: string \"task_started\", expected internally tagged enum EventMessage"},
      {R"(["agent_reasoning","r"])", "round trip"},
      {R"(["agent_reasoning"])",
       "invalid length 0, expected struct variant EventMessage::AgentReasoning with 1 element"},
      {R"(["task_started","t",null,"k"])", "round trip"},
      {R"(["task_complete","t"])",
       "invalid length 1, expected struct variant EventMessage::TaskComplete with 7 elements"},
      {R"(["context_compacted",1])", "invalid length 1, expected 0 elements in sequence"},
      // Turn kinds: null when none against omitted when none, integer ranges.
      {started(R"(,"model_context_window":null)"), "ok"},
      {started(""), "round trip"},
      {R"({"type":"task_started","turn_id":"t","model_context_window":1})", "missing field `collaboration_mode_kind`"},
      {started(R"(,"model_context_window":18446744073709551615,"started_at":-5)"), "ok"},
      {started(R"(,"model_context_window":-1)"), "invalid value: integer `-1`, expected u64"},
      {started(R"(,"model_context_window":128000.0)"), "invalid type: floating point `128000.0`, expected u64"},
      {started(R"(,"model_context_window":null,"started_at":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {started(R"(,"model_context_window":null,"started_at":null)"), "round trip"},
      {R"({"type":"task_complete","turn_id":"t","last_agent_message":null})", "ok"},
      {R"({"type":"task_complete","turn_id":"t","last_agent_message":"m","started_at":1,"completed_at":2,)"
       R"("duration_ms":1,"time_to_first_token_ms":0,"error":{"code":1.0}})",
       "ok"},
      {R"({"type":"task_complete","turn_id":"t","last_agent_message":null,"error":null})", "round trip"},
      {R"({"type":"turn_aborted","turn_id":"t","reason":""})", "ok"},
      {R"({"type":"turn_aborted","turn_id":"t"})", "missing field `reason`"},
      // Message kinds.
      {user(""), "ok"},
      {user(R"(,"client_id":"c","audio":null,"local_audio":[{"a":1}])"), "ok"},
      {user(R"(,"audio":[])"), "ok"},
      {user(R"(,"audio":"a")"), "invalid type: string \"a\", expected a sequence"},
      {user(R"(,"client_id":null)"), "round trip"},
      {R"({"type":"user_message","message":"hi","images":null,"local_images":[],"text_elements":[]})",
       "invalid type: null, expected a sequence"},
      {R"({"type":"user_message","message":"hi","images":[],"local_images":[]})", "missing field `text_elements`"},
      {R"({"type":"agent_message","message":"m","phase":"final","memory_citation":null})", "ok"},
      {R"({"type":"agent_message","message":"m","phase":"final"})", "round trip"},
      {R"({"type":"agent_message","message":"m"})", "missing field `phase`"},
      {R"({"type":"agent_reasoning","text":5})", "invalid type: integer `5`, expected a string"},
      // Goals: a closed record with camelCase keys inside an open kind.
      {goal(kGoal), "ok"},
      {goal(R"({"thread_id":"th"})"),
       "unknown field `thread_id`, expected one of `threadId`, `objective`, `status`, `tokensUsed`, "
       "`timeUsedSeconds`, `createdAt`, `updatedAt`"},
      {goal(R"({"threadId":"th","objective":"o","status":"s","tokensUsed":-1})"),
       "invalid value: integer `-1`, expected u64"},
      {goal(R"({"threadId":"th"})"), "missing field `objective`"},
      {goal(R"(["th","o","s",0,0,-5,9])"), "round trip"},
      {goal(R"(["th","o","s",0,0,-5])"), "invalid length 6, expected struct ThreadGoal with 7 elements"},
      {R"({"type":"thread_goal_updated","threadId":"th","turnId":null,"goal":)" + kGoal + "}", "round trip"},
      {R"({"type":"thread_goal_updated","threadId":"th","turn_id":"t","goal":)" + kGoal + "}", "round trip"},
      {R"({"type":"thread_goal_updated","thread_id":"th","goal":)" + kGoal + "}", "missing field `threadId`"},
      // Token counts and rate limits: closed records.
      {R"({"type":"token_count","info":null,"rate_limits":null})", "ok"},
      {R"({"type":"token_count"})", "round trip"},
      {info(R"(,"model_context_window":272000)"), "ok"},
      {info(""), "missing field `model_context_window`"},
      {info(R"(,"model_context_window":null)"), "invalid type: null, expected u64"},
      {limits(kNineNulls), "ok"},
      {limits(""), "round trip"},
      {limits(kNineNulls.substr(0, kNineNulls.find(R"("spend)")) +
              R"("plan_type":"plus","rate_limit_reached_type":null)"),
       "ok"},
      {with_limits(R"("spend_control_reached":false)"), "ok"},
      {with_limits(R"("individual_limit":{"a":1})"), "ok"},
      {with_limits(R"("primary":{"used_percent":12.5,"window_minutes":300,"resets_at":-5})"), "ok"},
      {with_limits(R"("primary":{"used_percent":12,"window_minutes":300,"resets_at":1000})"), "round trip"},
      {with_limits(R"("primary":{"used_percent":"12","window_minutes":300,"resets_at":1000})"),
       "invalid type: string \"12\", expected f64"},
      {with_limits(R"("secondary":{"used_percent":1.5,"window_minutes":300,"resets_at":1.0})"),
       "invalid type: floating point `1.0`, expected i64"},
      {with_limits(R"("credits":{"has_credits":true,"unlimited":false,"balance":null})"), "ok"},
      {with_limits(R"("credits":{"has_credits":true,"unlimited":false})"), "round trip"},
      {with_limits(R"("credits":{"unlimited":false,"balance":"5"})"), "missing field `has_credits`"},
      {limits(kNineNulls + R"(,"extra":1)"),
       "unknown field `extra`, expected one of `limit_id`, `limit_name`, `primary`, `secondary`, `credits`, "
       "`individual_limit`, `spend_control_reached`, `plan_type`, `rate_limit_reached_type`"},
      // Thread settings: closed, with the turn context's nested records.
      {settings(""), "ok"},
      {settings(R"(,"reasoning_effort":"high","active_permission_profile":{"id":"p"})"), "ok"},
      {settings(R"(,"reasoning_effort":null)"), "round trip"},
      {settings(R"(,"sandbox_policy":{})"),
       "unknown field `sandbox_policy`, expected one of `model`, `model_provider_id`, `approval_policy`, "
       "`approvals_reviewer`, `reasoning_effort`, `reasoning_summary`, `service_tier`, `personality`, `cwd`, "
       "`permission_profile`, `active_permission_profile`, `collaboration_mode`"},
      {R"({"type":"thread_settings_applied","thread_settings":{"model":"m","model_provider_id":"o",)"
       R"("approval_policy":"never","permission_profile":{"type":"managed"}}})",
       "missing field `cwd`"},
      {R"({"type":"thread_settings_applied","thread_settings":{"model":"m","model_provider_id":"o",)"
       R"("approval_policy":"never","cwd":"/w","collaboration_mode":)" +
           kCollaboration + "}}",
       "missing field `permission_profile`"},
      {R"({"type":"thread_settings_applied","thread_id":null,"thread_settings":)"
       R"(["m","o","never",null,null,null,null,null,"/w",{"type":"managed"},null,)" +
           kCollaboration + "]}",
       "round trip"},
      {R"({"type":"thread_settings_applied","thread_settings":)"
       R"(["m","o","never",null,null,null,null,null,"/w",{"type":"managed"},null]})",
       "invalid length 11, expected struct ThreadSettings with 12 elements"},
      // Item, agent and tool kinds.
      {R"({"type":"item_completed","thread_id":"th","turn_id":"tu","started_at_ms":-250,"item":)" + kPlan + "}", "ok"},
      {R"({"type":"item_completed","thread_id":"th","turn_id":"tu","started_at_ms":250.0,"item":)" + kPlan + "}",
       "invalid type: floating point `250.0`, expected i64"},
      {R"({"type":"item_completed","turn_id":"tu"})", "missing field `item`"},
      {R"({"type":"sub_agent_activity","event_id":"e","agent_thread_id":"a","agent_path":"p","occurred_at_ms":1})",
       "missing field `kind`"},
      {R"({"type":"patch_apply_end","call_id":"c","changes":null,"status":"s","stderr":"","stdout":"",)"
       R"("success":true,"turn_id":"t"})",
       "ok"},
      {R"({"type":"patch_apply_end","call_id":"c","changes":{},"status":"s","stderr":"","stdout":"",)"
       R"("success":true,"turn_id":"t","reason":"r"})",
       "round trip"},
      {R"({"type":"patch_apply_end","call_id":"c","status":"s"})", "missing field `changes`"},
      {mcp_end(R"(,"result":null,"read_only_hint":false)"), "ok"},
      {mcp_end(R"(,"result":{},"read_only_hint":null)"), "round trip"},
      {mcp_end(""), "missing field `result`"},
      {R"({"type":"web_search_end","call_id":"c","results":[]})", "ok"},
      {R"({"type":"web_search_end","call_id":"c","results":{}})", "invalid type: map, expected a sequence"},
      {R"({"type":"web_search_end","call_id":"c","query":null})", "round trip"},
  };
  // The payload is streamed on failure, so the report shows which of the many cases differed.
  for (const Case& c : cases) EXPECT_EQ(event_outcome(c.payload), c.expected) << c.payload;
}

}  // namespace
}  // namespace norvane::common::codex
