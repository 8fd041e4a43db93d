#pragma once

// Generated chats that read like real ones, for the benchmarks that measure what users get: words
// drawn from a Zipf distribution over 20,000 words, prose in messages, code and command output in
// tool calls and results, with sizes spread around a median as real ones are. chat_corpus.h keeps
// the 20-word corpus the tests rely on byte for byte; the line makers here take the same arguments
// as its own, so chat_file() and write_chat_home() take either.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/chat_corpus.h"

namespace norvane::bench {

inline constexpr std::size_t kVocabulary = 20'000;

// Whether NORVANE_BENCH_TEXT=small asks for the 20-word corpus, to compare with figures measured on
// it.
inline bool small_vocabulary() {
  const char* text = std::getenv("NORVANE_BENCH_TEXT");
  return text != nullptr && std::string_view(text) == "small";
}

// Word r of the vocabulary, rank 0 the most frequent: r written in base 15 with a syllable per
// digit, so every word is distinct and the frequent ones are short.
inline std::string vocabulary_word(std::size_t rank) {
  static constexpr const char* kSyllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "to", "vi",
                                               "de", "po", "li", "qu", "ax", "em", "or"};
  std::string out;
  for (std::size_t n = rank + 15; n > 0; n /= 15) out.insert(0, kSyllables[n % 15]);
  return out;
}

// A word of the vocabulary drawn with probability proportional to 1 / (rank + 1).
inline const std::string& zipf_word(std::mt19937_64& rng) {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> all;
    all.reserve(kVocabulary);
    for (std::size_t r = 0; r < kVocabulary; ++r) all.push_back(vocabulary_word(r));
    return all;
  }();
  // The cumulative weights, searched with one draw: a discrete_distribution is costly to copy.
  static const std::vector<double> cumulative = [] {
    std::vector<double> sums(kVocabulary);
    double sum = 0;
    for (std::size_t r = 0; r < kVocabulary; ++r) sums[r] = sum += 1.0 / static_cast<double>(r + 1);
    return sums;
  }();
  const double at = std::uniform_real_distribution<double>(0.0, cumulative.back())(rng);
  const auto found = std::lower_bound(cumulative.begin(), cumulative.end(), at);
  return words[std::min<std::size_t>(static_cast<std::size_t>(found - cumulative.begin()), kVocabulary - 1)];
}

// A count spread log-normally around `median` (sigma in natural log units), within [low, high].
inline std::size_t spread(std::mt19937_64& rng, double median, double sigma, std::size_t low, std::size_t high) {
  const double value = median * std::exp(sigma * std::normal_distribution<double>(0.0, 1.0)(rng));
  return std::clamp<std::size_t>(static_cast<std::size_t>(value), low, high);
}

// Prose of `words` words, a sentence every dozen or so. Plain text: no escapes needed in JSON.
inline std::string zipf_prose(std::mt19937_64& rng, std::size_t words) {
  std::string text;
  for (std::size_t w = 0; w < words; ++w) {
    if (w > 0) text += (w % 13 == 0) ? ". " : " ";
    text += zipf_word(rng);
  }
  return text;
}

// Command output of `lines` lines, escaped for a JSON string: paths, counts and log words.
inline std::string zipf_output(std::mt19937_64& rng, std::size_t lines) {
  std::string text;
  for (std::size_t l = 0; l < lines; ++l) {
    if (l > 0) text += "\\n";
    switch (rng() % 4) {
      case 0:
        text += "src/" + zipf_word(rng) + "/" + zipf_word(rng) + ".cc:" + std::to_string(1 + rng() % 900) + ": ";
        text += zipf_prose(rng, 3 + rng() % 10);
        break;
      case 1:
        text += '[';
        text += std::to_string(rng() % 100);
        text += "%] Building " + zipf_word(rng) + "_" + zipf_word(rng) + ".o";
        break;
      case 2:
        text += "test " + zipf_word(rng) + "::" + zipf_word(rng) + " ... " + (rng() % 8 == 0 ? "FAILED" : "ok");
        break;
      default:
        text += zipf_prose(rng, 4 + rng() % 12);
    }
  }
  return text;
}

// Source code of `lines` lines, escaped for a JSON string: identifiers from the vocabulary,
// keywords, punctuation and indentation.
inline std::string zipf_code(std::mt19937_64& rng, std::size_t lines) {
  static constexpr const char* kKeywords[] = {"const", "auto", "return", "if", "for", "std::string", "int", "void"};
  std::string text;
  int depth = 0;
  for (std::size_t l = 0; l < lines; ++l) {
    if (l > 0) text += "\\n";
    text.append(static_cast<std::size_t>(2 * depth), ' ');
    switch (rng() % 5) {
      case 0:
        text += std::string(kKeywords[rng() % 8]) + " " + zipf_word(rng) + "_" + zipf_word(rng) + " = " +
                zipf_word(rng) + "(" + zipf_word(rng) + ", " + std::to_string(rng() % 64) + ");";
        break;
      case 1:
        text += "if (" + zipf_word(rng) + ".size() > " + std::to_string(rng() % 100) + ") {";
        ++depth;
        break;
      case 2:
        if (depth > 0) {
          --depth;
          text.resize(text.size() - 2);
          text += "}";
        } else {
          text += "return " + zipf_word(rng) + ";";
        }
        break;
      case 3:
        text += "// ";
        text += zipf_prose(rng, 4 + rng() % 8);
        break;
      default:
        text += zipf_word(rng) + "->" + zipf_word(rng) + "(\\\"" + zipf_word(rng) + "\\\");";
    }
  }
  return text;
}

// A tool result's text: command output or code, in turn.
inline std::string zipf_tool_text(std::mt19937_64& rng, std::uint64_t i, double median_lines) {
  const std::size_t lines = spread(rng, median_lines, 1.0, 1, 400);
  return i % 2 == 0 ? zipf_output(rng, lines) : zipf_code(rng, lines);
}

// Codex lines in the shape the Codex record model accepts, in the mix of chat_corpus.h's
// codex_model_line, with realistic text.
inline std::string realistic_codex_line(std::mt19937_64& rng, std::uint64_t i) {
  const std::string envelope = R"({"timestamp":")" + testing::timestamp(i) + R"(","type":"response_item","payload":)";
  const std::string id = std::to_string(i);
  switch (i % 8) {
    case 0:
      return envelope + R"({"type":"message","id":"m)" + id + R"(","role":"user","content":[{"type":"input_text","text":")" +
             zipf_prose(rng, spread(rng, 30, 0.8, 3, 400)) + R"("}]}})";
    case 1:
      return envelope + R"({"type":"message","id":"m)" + id + R"(","role":"assistant","content":[{"type":"output_text","text":")" +
             zipf_prose(rng, spread(rng, 120, 0.8, 5, 1500)) + R"("}]}})";
    case 2:
      return envelope + R"({"type":"function_call","id":"f)" + id + R"(","call_id":"call_)" + id +
             R"(","name":"shell","namespace":"builtin","arguments":"{\"command\":[\"bash\",\"-lc\",\")" +
             zipf_prose(rng, spread(rng, 8, 0.5, 1, 40)) + R"(\"]}"}})";
    case 3:
      return envelope + R"({"type":"function_call_output","call_id":"call_)" + std::to_string(i - 1) + R"(","output":")" +
             zipf_tool_text(rng, i / 8, 40) + R"("}})";
    case 4:
      return envelope + R"({"type":"custom_tool_call","id":"c)" + id + R"(","call_id":"call_)" + id +
             R"(","name":"apply_patch","input":"*** Begin Patch\n)" + zipf_code(rng, spread(rng, 15, 0.8, 1, 200)) +
             R"(","status":"completed"}})";
    case 5:
      return envelope + R"({"type":"reasoning","id":"r)" + id + R"(","summary":[{"type":"summary_text","text":")" +
             zipf_prose(rng, spread(rng, 15, 0.5, 2, 80)) + R"("}],"encrypted_content":")" + std::string(400, 'Q') +
             R"(","content":null}})";
    case 6:
      return envelope + R"({"type":"custom_tool_call_output","call_id":"call_)" + std::to_string(i - 2) +
             R"(","name":"apply_patch","output":[{"type":"input_text","text":"Success. Updated the following files:\n)" +
             zipf_output(rng, spread(rng, 3, 0.5, 1, 20)) + R"("}]}})";
    default:
      return envelope + R"({"type":"web_search_call","id":"ws)" + id + R"(","action":{"type":"search","query":")" +
             zipf_prose(rng, 4) + R"("},"status":"completed"}})";
  }
}

// Claude Code lines in the shape the Claude Code record model accepts, in the mix of
// chat_corpus.h's claude_code_line, with realistic text.
inline std::string realistic_claude_code_line(std::mt19937_64& rng, std::uint64_t i) {
  const std::string id = std::to_string(i);
  const std::string common = R"("parentUuid":"p)" + id + R"(","isSidechain":false,"uuid":"u)" + id + R"(","timestamp":")" +
                             testing::timestamp(i) +
                             R"(","userType":"external","entrypoint":"cli","cwd":"/Users/dev/project","sessionId":"s","version":"2.1.3","gitBranch":"main")";
  const std::string usage =
      R"("stop_sequence":null,"stop_details":null,"usage":{"input_tokens":10,"cache_creation_input_tokens":0,"cache_read_input_tokens":100,"output_tokens":7,"server_tool_use":{"web_search_requests":0,"web_fetch_requests":1},"service_tier":"standard","cache_creation":{"ephemeral_1h_input_tokens":0,"ephemeral_5m_input_tokens":0},"inference_geo":null,"iterations":[],"speed":null},"diagnostics":null,"container":null,"context_management":{"applied_edits":[]}}})";
  switch (i % 6) {
    case 0:
      return "{" + common + R"(,"type":"user","message":{"role":"user","content":")" +
             zipf_prose(rng, spread(rng, 30, 0.8, 3, 400)) + R"("}})";
    case 1:
      return "{" + common + R"(,"type":"assistant","requestId":"req)" + id + R"(","message":{"model":"m","id":"msg_)" + id +
             R"(","type":"message","role":"assistant","content":[{"type":"thinking","thinking":")" +
             zipf_prose(rng, spread(rng, 50, 0.8, 3, 600)) + R"(","signature":")" + std::string(300, 'S') +
             R"("},{"type":"text","text":")" + zipf_prose(rng, spread(rng, 90, 0.8, 3, 1200)) +
             R"("}],"stop_reason":"end_turn",)" + usage;
    case 2:
      return "{" + common + R"(,"type":"assistant","requestId":"req)" + id + R"(","message":{"model":"m","id":"msg_)" + id +
             R"(","type":"message","role":"assistant","content":[{"type":"tool_use","id":"toolu_)" + id +
             R"(","name":"Bash","input":{"command":")" + zipf_prose(rng, spread(rng, 8, 0.5, 1, 40)) +
             R"(","timeout":120000,"description":"run the tests"}}],"stop_reason":"tool_use",)" + usage;
    case 3: {
      const std::string output = zipf_tool_text(rng, i / 6, 60);
      return "{" + common + R"(,"type":"user","sourceToolAssistantUUID":"a)" + id +
             R"(","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_)" + std::to_string(i - 1) +
             R"(","content":")" + output + R"(","is_error":false}]},"toolUseResult":{"stdout":")" + output +
             R"(","stderr":"","interrupted":false,"isImage":false,"noOutputExpected":false}})";
    }
    case 4:
      return "{" + common + R"(,"type":"system","subtype":"compact_boundary","content":"Conversation compacted","level":"info","isMeta":false,"compactMetadata":{"trigger":"auto","preTokens":155000}})";
    default:
      return R"({"type":"ai-title","sessionId":"s","aiTitle":")" + zipf_prose(rng, 6) + R"("})";
  }
}

}  // namespace norvane::bench
