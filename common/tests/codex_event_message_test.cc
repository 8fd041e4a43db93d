#include "common/codex/event_message.h"

#include <gtest/gtest.h>

#include "common/tests/codex_lines.h"

namespace norvane::common::codex {
namespace {

using testing::event_outcome;

struct Case {
  std::string payload;
  std::string expected;  // "ok", "round trip" or the reading error
};

const std::string kKinds =
    "one of `task_started`, `task_complete`, `thread_settings_applied`, `thread_goal_updated`, "
    "`context_compacted`, `turn_aborted`, `token_count`, `item_completed`, `user_message`, `agent_message`, "
    "`agent_reasoning`, `web_search_end`, `mcp_tool_call_end`, `patch_apply_end`, `sub_agent_activity`";

std::string started(std::string_view more) {
  return R"({"type":"task_started","turn_id":"t","collaboration_mode_kind":"default")" + std::string(more) + "}";
}
std::string user(std::string_view more) {
  return R"({"type":"user_message","message":"hi","images":[],"local_images":[],"text_elements":[])" +
         std::string(more) + "}";
}
std::string goal(std::string_view goal) {
  return R"({"type":"thread_goal_updated","threadId":"th","goal":)" + std::string(goal) + "}";
}
const std::string kGoal =
    R"({"threadId":"th","objective":"o","status":"active","tokensUsed":0,"timeUsedSeconds":0,"createdAt":-5,)"
    R"("updatedAt":9})";
std::string mcp_end(std::string_view more) {
  return R"({"type":"mcp_tool_call_end","call_id":"c","duration":{"secs":1,"nanos":2},"invocation":{})" +
         std::string(more) + "}";
}
const std::string kPlan = R"({"type":"Plan","id":"p","text":"t"})";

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
      {R"(["agent_reasoning"])", "invalid length 0, expected struct variant EventMessage::AgentReasoning with 1 element"},
      {R"(["task_started","t",null,"k"])", "round trip"},
      {R"(["task_complete","t"])", "invalid length 1, expected struct variant EventMessage::TaskComplete with 7 elements"},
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
      // Item, agent and tool kinds.
      {R"({"type":"item_completed","thread_id":"th","turn_id":"tu","started_at_ms":-250,"item":)" + kPlan + "}",
       "ok"},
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
  for (const Case& c : cases) EXPECT_EQ(event_outcome(c.payload), c.expected) << c.payload;
}

}  // namespace
}  // namespace norvane::common::codex
