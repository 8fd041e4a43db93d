/*
 * Generates deterministic JSON Lines chat text for two agents. Three line makers each pick a
 * record kind from the line index and fill its free text from a shared `std::mt19937_64`. Because
 * the generator is passed by reference, every draw advances one stream, so the same seed always
 * yields the same file. `chat_file` concatenates one maker's lines until a byte target is reached,
 * and `write_chat_home` seeds one file per chat and writes it into an agent's directory tree.
 */
#pragma once

// Generated chat files of both agents, for the benchmarks and the end-to-end tests: a mix of short event lines,
// messages of a few hundred bytes, tool calls and large tool outputs, with CR LF on some lines,
// as real chat directories hold them. Deterministic for a given size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

namespace norvane::testing {

// The corpus size in bytes for each agent: NORVANE_BENCH_CHAT_MB (default 128, so both agents
// make a few hundred MB).
inline std::size_t corpus_bytes_per_agent() {
  const char* mb = std::getenv("NORVANE_BENCH_CHAT_MB");
  // `strtol` returns 0 for text with no leading digits, so an unset, non-numeric, zero or negative
  // value all fall back to 128. Text such as "64abc" parses as 64.
  const long value = mb ? std::strtol(mb, nullptr, 10) : 128;
  // The shift by 20 turns megabytes into bytes, so 128 becomes 134217728.
  return static_cast<std::size_t>(value > 0 ? value : 128) << 20;
}

// Appends whole random words, separated by spaces, until at least `length` bytes are present. The
// result can overshoot by one word and a space, and a length of 0 gives an empty string.
inline std::string random_text(std::mt19937_64& rng, std::size_t length) {
  // The backslash entries are already valid JSON escapes, so the text can be pasted into a JSON
  // string without escaping. The last two entries add non-ASCII bytes.
  static constexpr std::string_view kWords[] = {"the", "build", "fails", "because", "of", "a", "missing",
                                                "header", "in", "common/parser", "fix", "it", "and", "run",
                                                "ctest", "again", "\\n", "\\\"quoted\\\"", "é", "—"};
  std::string text;
  text.reserve(length + 16);
  while (text.size() < length) {
    if (!text.empty()) text.push_back(' ');
    text.append(kWords[rng() % std::size(kWords)]);
  }
  return text;
}

// Treats `i` as seconds into a month whose days run 1 to 28, with milliseconds taken as i*7 mod
// 1000.
inline std::string timestamp(std::uint64_t i) {
  char buffer[40];
  // The format leaves a space at index 10, after the day, which is erased below. For i=3661 this
  // gives day 01, 01:01:01.627Z.
  std::snprintf(buffer, sizeof buffer, "2026-03-%02u T%02u:%02u:%02u.%03uZ", unsigned(1 + i / 86400 % 28),
                unsigned(i / 3600 % 24), unsigned(i / 60 % 60), unsigned(i % 60), unsigned(i * 7 % 1000));
  std::string text(buffer);
  text.erase(10, 1);
  return text;
}

// Reproduces the mix of a raw Codex session, including event_msg and turn_context lines.
inline std::string codex_line(std::mt19937_64& rng, std::uint64_t i) {
  const std::string envelope = R"({"timestamp":")" + timestamp(i) + R"(",)";
  // The kind repeats every 8 lines, and the roughly 6000-byte tool output of kind 3 dominates the
  // file size.
  switch (i % 8) {
    case 0:
      return envelope + R"("type":"event_msg","payload":{"type":"user_message","message":")" + random_text(rng, 200) +
             R"(","images":[]}})";
    case 1:
      return envelope + R"("type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
             random_text(rng, 900) + R"("}]}})";
    case 2:
      return envelope + R"("type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\")" +
             random_text(rng, 80) + R"(\"]}","call_id":"call_)" + std::to_string(i) + R"("}})";
    case 3:
      return envelope + R"("type":"response_item","payload":{"type":"function_call_output","call_id":"call_)" +
             std::to_string(i) + R"(","output":")" + random_text(rng, 6000) + R"("}})";
    case 4:
      // Unlike the other kinds, this one draws from `rng` for the token count instead of
      // generating text.
      return envelope + R"("type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
             std::to_string(rng() % 100000) + R"(,"cached_input_tokens":1024,"output_tokens":77,"total_tokens":4096},"model_context_window":272000}}})";
    case 5:
      return envelope + R"("type":"response_item","payload":{"type":"reasoning","summary":[],"encrypted_content":")" +
             std::string(400, 'Q') + R"("}})";
    case 6:
      return envelope + R"("type":"event_msg","payload":{"type":"item_completed","thread_id":"t","turn_id":"u","item":{"type":"CommandExecution","id":"item_)" +
             std::to_string(i) + R"(","command":"ctest","status":"completed","aggregated_output":")" + random_text(rng, 1500) +
             R"(","exit_code":0}}})";
    default:
      return envelope + R"("type":"turn_context","payload":{"cwd":"/Users/dev/project","approval_policy":"never","model":"m"}})";
  }
}

// Codex lines in the shape the Codex record model accepts, with the same mix of sizes.
inline std::string codex_model_line(std::mt19937_64& rng, std::uint64_t i) {
  // Every line is a `response_item`.
  const std::string envelope = R"({"timestamp":")" + timestamp(i) + R"(","type":"response_item","payload":)";
  // Each kind prefixes the index with its own letter, so ids stay unique across lines.
  const std::string id = std::to_string(i);
  switch (i % 8) {
    case 0:
      return envelope + R"({"type":"message","id":"m)" + id + R"(","role":"user","content":[{"type":"input_text","text":")" +
             random_text(rng, 200) + R"("}]}})";
    case 1:
      return envelope + R"({"type":"message","id":"m)" + id + R"(","role":"assistant","content":[{"type":"output_text","text":")" +
             random_text(rng, 900) + R"("}]}})";
    case 2:
      return envelope + R"({"type":"function_call","id":"f)" + id + R"(","call_id":"call_)" + id +
             R"(","name":"shell","namespace":"builtin","arguments":"{\"command\":[\"bash\",\"-lc\",\")" +
             random_text(rng, 80) + R"(\"]}"}})";
    case 3:
      return envelope + R"({"type":"function_call_output","call_id":"call_)" + id + R"(","output":")" +
             random_text(rng, 6000) + R"("}})";
    case 4:
      return envelope + R"({"type":"custom_tool_call","id":"c)" + id + R"(","call_id":"call_)" + id +
             R"(","name":"apply_patch","input":")" + random_text(rng, 300) + R"(","status":"completed"}})";
    case 5:
      return envelope + R"({"type":"reasoning","id":"r)" + id + R"(","summary":[{"type":"summary_text","text":")" +
             random_text(rng, 100) + R"("}],"encrypted_content":")" + std::string(400, 'Q') + R"(","content":null}})";
    case 6:
      // The output is an array that mixes a text part with an image part, unlike the plain string
      // of kind 3.
      return envelope + R"({"type":"custom_tool_call_output","call_id":"call_)" + id +
             R"(","name":"apply_patch","output":[{"type":"input_text","text":")" + random_text(rng, 1500) +
             R"("},{"type":"input_image","image_url":"file:///tmp/shot.png"}]}})";
    default:
      return envelope + R"({"type":"web_search_call","id":"ws)" + id +
             R"(","action":{"type":"search","query":"rust jwt"},"status":"completed"}})";
  }
}

// Claude Code lines in the shape the Claude Code record model accepts.
inline std::string claude_code_line(std::mt19937_64& rng, std::uint64_t i) {
  // Cycles through six kinds, and ids derive from `i` so `uuid` and `parentUuid` differ on each
  // line.
  const std::string id = std::to_string(i);
  const std::string common = R"("parentUuid":"p)" + id + R"(","isSidechain":false,"uuid":"u)" + id + R"(","timestamp":")" +
                             timestamp(i) +
                             R"(","userType":"external","entrypoint":"cli","cwd":"/Users/dev/project","sessionId":"s","version":"2.1.3","gitBranch":"main")";
  // The tool result of kind 3, about 10000 bytes, dominates the size.
  switch (i % 6) {
    case 0:
      return "{" + common + R"(,"type":"user","message":{"role":"user","content":")" + random_text(rng, 300) + R"("}})";
    case 1:
      return "{" + common + R"(,"type":"assistant","requestId":"req)" + id + R"(","message":{"model":"m","id":"msg_)" + id +
             R"(","type":"message","role":"assistant","content":[{"type":"thinking","thinking":")" + random_text(rng, 400) +
             R"(","signature":")" + std::string(300, 'S') + R"("},{"type":"text","text":")" + random_text(rng, 600) +
             R"("}],"stop_reason":"end_turn","stop_sequence":null,"stop_details":null,"usage":{"input_tokens":10,"cache_creation_input_tokens":0,"cache_read_input_tokens":100,"output_tokens":7,"server_tool_use":{"web_search_requests":0,"web_fetch_requests":1},"service_tier":"standard","cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0},"inference_geo":null,"iterations":[],"speed":null},"diagnostics":null,"container":null,"context_management":{"applied_edits":[]}}})";
    case 2:
      return "{" + common + R"(,"type":"assistant","requestId":"req)" + id + R"(","message":{"model":"m","id":"msg_)" + id +
             R"(","type":"message","role":"assistant","content":[{"type":"tool_use","id":"toolu_)" + id +
             R"(","name":"Bash","input":{"command":")" + random_text(rng, 100) +
             R"(","timeout":120000,"description":"run the tests"}}],"stop_reason":"tool_use","stop_sequence":null,"stop_details":null,"usage":{"input_tokens":10,"cache_creation_input_tokens":0,"cache_read_input_tokens":100,"output_tokens":7,"server_tool_use":{"web_search_requests":0,"web_fetch_requests":1},"service_tier":"standard","cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0},"inference_geo":null,"iterations":[],"speed":null},"diagnostics":null,"container":null,"context_management":{"applied_edits":[]}}})";
    case 3:
      return "{" + common + R"(,"type":"user","sourceToolAssistantUUID":"a)" + id +
             R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_)" + std::to_string(i - 1) +
             R"(","content":")" + random_text(rng, 8000) + R"(","is_error":false}]},"toolUseResult":{"stdout":")" +
             random_text(rng, 2000) + R"(","stderr":"","interrupted":false,"isImage":false,"noOutputExpected":false}})";
    case 4:
      return "{" + common + R"(,"type":"system","subtype":"compact_boundary","content":"Conversation compacted","level":"info","isMeta":false,"compactMetadata":{"trigger":"auto","preTokens":155000}})";
    default:
      // This kind leaves out the common fields entirely.
      return R"({"type":"ai-title","sessionId":"s","aiTitle":")" + random_text(rng, 40) + R"("})";
  }
}

// One agent's chat file of about `size` bytes; every fifth line ends in CR LF.
template <typename MakeLine>
std::string chat_file(std::size_t size, std::uint64_t seed, MakeLine make_line) {
  // Seeding per file makes each file depend only on its size, seed and line maker.
  std::mt19937_64 rng(seed);
  std::string file;
  // The extra 64 KiB covers the last line overshooting `size`, since the largest line is about 10
  // KB.
  file.reserve(size + (64 << 10));
  // The loop stops only after a line pushes the total to `size` or beyond, so any positive size
  // yields at least that many bytes. A size of 0 yields an empty file.
  for (std::uint64_t i = 0; file.size() < size; ++i) {
    file.append(make_line(rng, i));
    file.append(i % 5 == 4 ? "\r\n" : "\n");
  }
  return file;
}

// A Codex session id for the i-th generated chat.
inline std::string chat_uuid(std::size_t i) {
  char buffer[48];  // room for any size_t, though ids stay within 12 hex digits
  // `%012zx` zero-pads the index in hex, so chat 4 gets the id ending `000000000004`.
  std::snprintf(buffer, sizeof buffer, "0199aaaa-bbbb-cccc-dddd-%012zx", i);
  return buffer;
}

// The first line of a Codex chat file, which names the session.
inline std::string codex_session_meta(const std::string& id) {
  // The id is written into both `id` and `session_id`. The trailing newline lets the generated
  // lines follow directly.
  return R"({"timestamp":"2026-03-01T09:00:00.000Z","type":"session_meta","payload":{"id":")" + id + R"(","session_id":")" + id +
         R"(","timestamp":"2026-03-01T09:00:00.000Z","cwd":"/Users/dev/project","originator":"codex_cli_rs","cli_version":"0.60.0","source":"cli","model_provider":"openai","base_instructions":null,"history_mode":"full"}})" "\n";
}

// Makes line i of a generated chat file.
using LineMaker = std::string (*)(std::mt19937_64& rng, std::uint64_t i);

// A home with `chats` generated chats of about `bytes` each where the agents keep them: every
// fifth one a Codex session, the others Claude Code chats spread over a few projects. Their lines
// are this corpus's unless other line makers are given.
inline void write_chat_home(const std::filesystem::path& home, std::size_t chats, std::size_t bytes,
                            LineMaker codex_line = codex_model_line, LineMaker claude_line = claude_code_line) {
  for (std::size_t i = 0; i < chats; ++i) {
    std::filesystem::path path;
    std::string text;
    // Chats 4, 9, 14 and so on become Codex sessions. The loop index also serves as the seed, so
    // no two chats share content.
    if (i % 5 == 4) {
      const std::string id = chat_uuid(i);
      // Sessions are spread over directories d0 to d29 by `i % 30`. Chat 4, for example, lands in
      // d4 under a rollout name ending in its id.
      path = home / ".codex" / "sessions" / ("d" + std::to_string(i % 30)) / ("rollout-2026-03-01T09-00-00-" + id + ".jsonl");
      // The session_meta line is prepended, so Codex files exceed `bytes` by that line.
      text = codex_session_meta(id) + chat_file(bytes, i, codex_line);
    } else {
      // Claude Code chats are spread over 40 project directories, -p0 to -p39.
      path = home / ".claude" / "projects" / ("-p" + std::to_string(i % 40)) / ("c" + std::to_string(i) + ".jsonl");
      text = chat_file(bytes, i, claude_line);
    }
    // Parent directories must exist before the stream is opened.
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes the CR LF endings exactly as generated, with no newline translation.
    std::ofstream(path, std::ios::binary) << text;
  }
}

}  // namespace norvane::testing
