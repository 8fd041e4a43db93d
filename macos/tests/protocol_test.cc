/*
 * Checks the JSON lines that carry Paths, Config, WorkerBootstrap, WorkerRequest and WorkerUpdate,
 * as written by append_json and read back by codec::read or the read_worker_* functions. Writing
 * keeps fields in declaration order. agent_path is written as a {"Unix":[bytes]} object, while
 * every other path must be valid UTF-8. Readers refuse unknown, repeated and missing keys, numbers
 * out of range and a second value on the line. Nesting is read to 127 levels and no deeper.
 */
#include "macos/protocol.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"

namespace norvane::macos {
namespace {

// agent_path "/bin" is written as the bytes 47, 98, 105, 110.
const Paths kPaths{"/home/u", "/home/u/.local/share/norvane/state.json", "/home/u/.local/share/norvane/norvane.log",
                   "/opt/norvane/norvane-skills", true, "/bin"};

std::string paths_json() {
  std::string out;
  EXPECT_TRUE(append_json(out, kPaths).ok());
  return out;
}

// The runtime object is spliced in raw, so each case can vary only that part of an otherwise valid
// bootstrap line.
std::string bootstrap_with(const std::string& runtime) {
  return R"({"paths":)" + paths_json() + R"(,"api_url":"https://x.test","ephemeral":false,"debug":true,"runtime":)" +
         runtime + "}";
}

std::string snapshot_json() {
  std::string out;
  EXPECT_TRUE(desktop::append_json(out, desktop::AppSnapshot::initial()).ok());
  return out;
}

TEST(Paths, AgentPathKeepsItsRawBytes) {
  EXPECT_EQ(paths_json(),
            R"({"home":"/home/u","state":"/home/u/.local/share/norvane/state.json",)"
            R"("log":"/home/u/.local/share/norvane/norvane.log","bundled_skills":"/opt/norvane/norvane-skills",)"
            R"("manage_mcp":true,"agent_path":{"Unix":[47,98,105,110]}})");
  auto value = common::json::read(paths_json(), common::json::kOwnLine);
  ASSERT_TRUE(value.ok());
  auto back = codec::read<Paths>(*value);
  ASSERT_TRUE(back.ok()) << back.error().chain();
  EXPECT_EQ(*back, kPaths);

  Paths odd = kPaths;
  // 0xff is not UTF-8, yet agent_path still writes, as the byte list 47 ('/'), 98 ('b'), 255.
  odd.agent_path = "/b\xff";
  std::string text;
  ASSERT_TRUE(append_json(text, odd).ok());
  EXPECT_NE(text.find(R"({"Unix":[47,98,255]})"), std::string::npos);
  EXPECT_EQ(codec::read<Paths>(*common::json::read(text, common::json::kOwnLine)).value(), odd);
}

TEST(Paths, ReaderRefusesForeignRepeatedAndMissingKeysAndOtherAgentPathForms) {
  std::string good = paths_json();
  // `replace` must occur in the good text: find would return npos, and std::string::replace throws
  // out_of_range for such a position.
  auto with = [&](std::string_view replace, std::string_view by) {
    std::string text = good;
    text.replace(text.find(replace), replace.size(), by);
    return codec::read<Paths>(*common::json::read(text, common::json::kOwnLine));
  };
  EXPECT_TRUE(with(R"("manage_mcp":true)", R"("manage_mcp":true,"debug":true)").error().message().starts_with(
      "unknown field `debug`"));
  // A key given twice is refused even when both values agree.
  EXPECT_FALSE(with(R"("manage_mcp":true)", R"("manage_mcp":true,"manage_mcp":true)").ok());
  // Removing manage_mcp leaves a required field missing.
  EXPECT_FALSE(with(R"("manage_mcp":true,)", "").ok());
  // A plain string is not accepted for agent_path, and neither is a byte value above 255, as in
  // the next line.
  EXPECT_FALSE(with(R"({"Unix":[47,98,105,110]})", R"("/bin")").ok());
  EXPECT_FALSE(with(R"({"Unix":[47,98,105,110]})", R"({"Unix":[256]})").ok());
  EXPECT_EQ(codec::read<Paths>(common::json::Value()).error().message(), "invalid type: null, expected struct Paths");
  // The six values as an array in field order are also a Paths.
  auto array = codec::read<Paths>(*common::json::read(
      R"(["/h","/h/s","/h/l","/k",false,{"Unix":[47]}])", common::json::kOwnLine));
  // Array form is read by position, so {"Unix":[47]} gives agent_path "/".
  ASSERT_TRUE(array.ok());
  EXPECT_EQ(array->agent_path, "/");
}

TEST(Paths, APathThatIsNotUtf8CannotBeWritten) {
  Paths bad = kPaths;
  // Only agent_path has a byte form; a non-UTF-8 byte in log, or in a Config binary path, makes
  // writing fail.
  bad.log = "/home/u/\xff.log";
  std::string out;
  EXPECT_EQ(append_json(out, bad).error().message(), "path contains invalid UTF-8 characters");
  Config config{std::filesystem::path("/q\xfe"), 1, 2};
  EXPECT_EQ(append_json(out, config).error().message(), "path contains invalid UTF-8 characters");
}

struct LineCase {
  std::string line;
  bool valid;
};

TEST(WorkerBootstrap, ReadingFollowsTheLineRules) {
  // binary may be a string, null or absent; both ports are required, with 1 and 65535 accepted and
  // 65536 and -1 refused. Trailing space, tab and CR are allowed, but a second value is not, and
  // neither is an empty line.
  const LineCase cases[] = {
      {bootstrap_with(R"({"binary":"/q","mcp_port":1,"quickwit_port":65535})"), true},
      {bootstrap_with(R"({"binary":null,"mcp_port":1,"quickwit_port":2})"), true},
      {bootstrap_with(R"({"mcp_port":1,"quickwit_port":2})"), true},
      {bootstrap_with(R"({"binary":null,"quickwit_port":2})"), false},
      {bootstrap_with(R"({"binary":null,"mcp_port":65536,"quickwit_port":2})"), false},
      {bootstrap_with(R"({"binary":null,"mcp_port":-1,"quickwit_port":2})"), false},
      {bootstrap_with(R"({"binary":null,"mcp_port":1,"quickwit_port":2,"extra":0})"), false},
      {bootstrap_with(R"({"binary":5,"mcp_port":1,"quickwit_port":2})"), false},
      {bootstrap_with(R"({"binary":null,"mcp_port":1,"quickwit_port":2})") + " \t\r", true},
      {bootstrap_with(R"({"binary":null,"mcp_port":1,"quickwit_port":2})") + " {}", false},
      {"", false},
  };
  for (const LineCase& c : cases) {
    auto read = read_worker_bootstrap(c.line);
    EXPECT_EQ(read.ok(), c.valid) << c.line << (read.ok() ? "" : ": " + read.error().chain());
  }
  auto read = read_worker_bootstrap(bootstrap_with(R"({"mcp_port":1,"quickwit_port":2})"));
  ASSERT_TRUE(read.ok());
  // An absent binary reads as nullopt, and the ports keep their numbers.
  EXPECT_EQ(read->runtime, (Config{std::nullopt, 1, 2}));
  EXPECT_EQ(read->paths, kPaths);
  EXPECT_TRUE(read->debug);
  // Unlike Paths, a WorkerBootstrap is not read from an array.
  EXPECT_EQ(read_worker_bootstrap("[]").error().message(), "invalid type: sequence, expected struct WorkerBootstrap");
}

TEST(WorkerBootstrap, WritesInKeyOrderAndReadsBack) {
  // Fields in order paths, api_url, ephemeral, debug, runtime, which is why "ephemeral":true
  // precedes "debug":false in the text.
  WorkerBootstrap bootstrap{kPaths, "https://api.test", true, false, Config{"/opt/quickwit", 17700, 17701}};
  std::string line;
  ASSERT_TRUE(append_json(line, bootstrap).ok());
  EXPECT_TRUE(line.starts_with(R"({"paths":{"home":"/home/u",)")) << line;
  EXPECT_TRUE(line.ends_with(
      R"("api_url":"https://api.test","ephemeral":true,"debug":false,)"
      R"("runtime":{"binary":"/opt/quickwit","mcp_port":17700,"quickwit_port":17701}})"))
      << line;
  EXPECT_EQ(read_worker_bootstrap(line).value(), bootstrap);
}

TEST(WorkerRequest, ReadingFollowsTheLineRules) {
  // sequence is an unsigned 64-bit number: 18446744073709551615 (2^64-1) is read, while one more
  // and -1 are refused. Keys may come in any order, but extra keys are refused in the request and
  // in the action alike. The action must be an object and must be present.
  const LineCase cases[] = {
      {R"({"sequence":1,"action":{"command":"scan"}})", true},
      {R"({"action":{"command":"scan"},"sequence":18446744073709551615})", true},
      {R"({"sequence":18446744073709551616,"action":{"command":"scan"}})", false},
      {R"({"sequence":1,"action":{"command":"scan"},"extra":1})", false},
      {R"({"sequence":1,"sequence":1,"action":{"command":"scan"}})", false},
      {R"({"sequence":1,"action":["scan"]})", false},
      {R"({"sequence":1,"action":{"command":"scan","x":1}})", false},
      {R"({"sequence":-1,"action":{"command":"scan"}})", false},
      {R"({"sequence":1})", false},
  };
  for (const LineCase& c : cases) {
    auto read = read_worker_request(c.line);
    EXPECT_EQ(read.ok(), c.valid) << c.line << (read.ok() ? "" : ": " + read.error().chain());
  }
  // The fields are number, query, filter, project_id and worktree_path; the empty optionals are
  // written as null.
  WorkerRequest request{7, ChatPage{0, "", desktop::ChatFilter::all, {}, {}}};
  std::string line;
  append_json(line, request);
  EXPECT_EQ(line, R"({"sequence":7,"action":{"command":"chat_page","number":0,"query":"","filter":"all",)"
                  R"("project_id":null,"worktree_path":null}})");
  EXPECT_EQ(read_worker_request(line).value(), request);
}

TEST(WorkerUpdate, CarriesTheWholeSnapshotAndReadsBackEqual) {
  WorkerUpdate update{3, desktop::AppSnapshot::initial()};
  // A non-initial revision ensures the round trip carries a changed snapshot field.
  update.snapshot.revision = 9;
  std::string line;
  ASSERT_TRUE(append_json(line, update).ok());
  EXPECT_TRUE(line.starts_with(R"({"processed":3,"snapshot":{)")) << line;
  EXPECT_EQ(read_worker_update(line).value(), update);
  // The snapshot is required, processed may not be negative, and an extra key is refused.
  EXPECT_FALSE(read_worker_update(R"({"processed":3})").ok());
  EXPECT_FALSE(read_worker_update(R"({"processed":-3,"snapshot":)" + snapshot_json() + "}").ok());
  EXPECT_FALSE(read_worker_update(R"({"processed":3,"snapshot":)" + snapshot_json() + R"(,"x":0})").ok());
}

// Nesting inside an action's notification: 127 levels counted from the outer object are read.
std::string nested_request(int depth) {
  // Levels: request object (1), action (2), notification (3), then arrays down to `depth`.
  std::string inner;
  // For depth 127 the loops run for i = 3 to 126, giving 124 opening and 124 closing brackets.
  // Added to the three object levels, that makes 127 levels; at depth 3 or less, pad is just 0.
  for (int i = 3; i < depth; ++i) inner += "[";
  for (int i = 3; i < depth; ++i) inner += "]";
  std::string notification = R"({"kind":"view_unavailable","pad":)" + (inner.empty() ? "0" : inner) + "}";
  return R"({"sequence":1,"action":{"command":"publish_notification","notification":)" + notification + "}}";
}

TEST(WorkerRequest, NestingOf127LevelsIsReadAnd128Refused) {
  // 127 levels are read; one more level fails with a message that contains "recursion limit
  // exceeded".
  auto ok = read_worker_request(nested_request(127));
  EXPECT_TRUE(ok.ok()) << ok.error().chain();
  auto deep = read_worker_request(nested_request(128));
  ASSERT_FALSE(deep.ok());
  EXPECT_NE(deep.error().message().find("recursion limit exceeded"), std::string::npos) << deep.error().message();
}

}  // namespace
}  // namespace norvane::macos
