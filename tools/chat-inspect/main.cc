// chat-inspect: checks chat files against the agents' record model; see chat_inspect.h.
#include <iostream>
#include <string_view>
#include <vector>

#include "common/parser/agent_chat.h"
#include "tools/chat-inspect/chat_inspect.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  std::vector<std::string_view> args(argv + 1, argv + argc);
  return norvane::tools::run_chat_inspect<norvane::common::parser::AgentFormats>(args, std::cout, std::cerr);
}
