#include "tools/chat-inspect/chat_inspect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/tests/fake_chat_formats.h"
#include "common/tests/temporary_directory.h"

namespace norvane::tools {
namespace {

using LooseFormats = common::parser::ChatFormats<common::parser::testing::FakeCodexFormat,
                                                 common::parser::testing::FakeClaudeCodeFormat>;

const std::string kChatA = "{\"type\":\"assistant\",\"message\":{\"id\":\"m\",\"content\":[]}}\n{oops\n";
const std::string kUserLine = "{\"type\":\"user\",\"uuid\":\"u\",\"message\":{\"content\":\"hi\\nthere\"}}";
const std::string kChatB = kUserLine + "\r\n{\"type\":\"ai-title\",\"aiTitle\":\"t\"}";

class ChatInspect : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_ / ".claude/projects/p");
    write(".claude/projects/p/b.jsonl", kChatB);
    write(".claude/projects/p/a.jsonl", kChatA);
    write(".claude/projects/p/notes.txt", "not a chat");
  }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / name, std::ios::binary) << text;
  }

  int run(std::vector<std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    out_.str("");
    err_.str("");
    return run_chat_inspect<LooseFormats>(views, out_, err_);
  }

  norvane::testing::TemporaryDirectory scratch_{"chat-inspect"};
  std::filesystem::path root_ = scratch_.path();
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(ChatInspect, ReadsADirectoryOfChatsInPathOrder) {
  const std::string dir = (root_ / ".claude").string();
  EXPECT_EQ(run({dir}), 1);
  const std::string a = (root_ / ".claude/projects/p/a.jsonl").string();
  const std::string b = (root_ / ".claude/projects/p/b.jsonl").string();
  const std::string error = "line 2: invalid Claude Code schema: " +
                            common::json::read("{oops", common::json::kCodexLine).error().message();
  EXPECT_EQ(out_.str(),
            "{\"path\":\"" + a + "\",\"source\":\"claude-code\",\"result\":\"" + error +
                "\",\"bytes\":" + std::to_string(kChatA.size()) + ",\"records\":0,\"messages\":0}\n"
                "{\"path\":\"" + b + "\",\"source\":\"claude-code\",\"result\":\"ok\",\"bytes\":" + std::to_string(kChatB.size()) + ",\"records\":2,\"messages\":1}\n");
}

TEST_F(ChatInspect, PrintsMessagesWithTheirRanges) {
  const std::string b = (root_ / ".claude/projects/p/b.jsonl").string();
  EXPECT_EQ(run({"--messages", b}), 0);
  EXPECT_EQ(out_.str(),
            "{\"path\":\"" + b + "\",\"id\":\"u\",\"role\":\"user\",\"timestamp_ms\":0,\"byte_start\":0,\"byte_end\":" + std::to_string(kUserLine.size()) + ",\"text\":\"hi\\nthere\"}\n"
            "{\"path\":\"" + b + "\",\"source\":\"claude-code\",\"result\":\"ok\",\"bytes\":" + std::to_string(kChatB.size()) + ",\"records\":2,\"messages\":1}\n");
}

TEST_F(ChatInspect, SourceOptionOverridesTheGuess) {
  const std::string b = (root_ / ".claude/projects/p/b.jsonl").string();
  EXPECT_EQ(run({"--source=codex", b}), 0);
  EXPECT_NE(out_.str().find("\"source\":\"codex\",\"result\":\"ok\",\"bytes\":" + std::to_string(kChatB.size()) +
                          ",\"records\":2,\"messages\":0"),
            std::string::npos)
      << out_.str();
}

TEST_F(ChatInspect, MissingFileFails) {
  EXPECT_EQ(run({(root_ / ".claude/none.jsonl").string()}), 1);
  EXPECT_NE(out_.str().find("\"result\":\"could not open "), std::string::npos) << out_.str();
}

TEST_F(ChatInspect, HelpPrintsTheUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"--messages", "-h", "--bogus"}}) {
    EXPECT_EQ(run(args), 0);
    EXPECT_TRUE(out_.str().starts_with("usage: chat-inspect")) << out_.str();
    EXPECT_TRUE(err_.str().empty()) << err_.str();
  }
}

TEST_F(ChatInspect, BadUsage) {
  const std::string b = (root_ / ".claude/projects/p/b.jsonl").string();
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"--source", "Codex", b}, {"--source"}, {"--bogus", b}, {(root_ / "elsewhere.jsonl").string()}}) {
    EXPECT_EQ(run(args), 2);
    EXPECT_TRUE(out_.str().empty());
    EXPECT_NE(err_.str().find("usage: chat-inspect"), std::string::npos);
  }
}

}  // namespace
}  // namespace norvane::tools
