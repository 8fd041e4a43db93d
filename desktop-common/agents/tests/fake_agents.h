#pragma once

// Scripted stand-ins for the agents' programs `codex` and `claude`, on a search path of their own.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/tests/temporary_directory.h"
#include "desktop-common/agents/mcp_setup.h"

namespace norvane::desktop::testing {

class FakeAgents {
 public:
  FakeAgents() { std::filesystem::create_directories(bin()); }

  std::filesystem::path bin() const { return dir_.path() / "bin"; }
  std::filesystem::path root() const { return dir_.path(); }
  // The agent search path: the fakes first, then the system's tools the scripts use.
  std::string path() const { return bin().string() + ":/usr/bin:/bin"; }

  // Writes the program of `host` as a shell script with this body.
  void script(McpHost host, const std::string& body) const {
    auto file = bin() / std::string(program_name(host));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body;
    ::chmod(file.c_str(), 0755);
  }

  // A program that keeps one entry "norvane" in a state file and answers as the real one does.
  // `hook` runs first (after the call is logged) and may answer on its own.
  void stateful(McpHost host, const std::string& hook = "") const {
    std::string name(program_name(host));
    std::string state = (root() / (name + ".url")).string();
    std::string body =
        "state='" + state + "'\necho \"$*\" >> '" + (root() / (name + ".calls")).string() + "'\n" + hook + "\n";
    if (host == McpHost::codex) {
      body +=
          "case \"$1 $2\" in\n"
          "'mcp get') if [ -f \"$state\" ]; then printf "
          "'{\"name\":\"norvane\",\"enabled\":true,\"transport\":{\"type\":\"streamable_http\",\"url\":\"%s\"}}\\n' "
          "\"$(cat \"$state\")\"; else echo \"Error: No MCP server named 'norvane' found.\" >&2; exit 1; fi;;\n"
          "'mcp add') printf '%s' \"$5\" > \"$state\";;\n"
          "'mcp remove') rm -f \"$state\";;\n"
          "esac\n";
    } else {
      body +=
          "case \"$2 $3\" in\n"
          "'mcp get') if [ -f \"$state\" ]; then printf 'norvane:\\n  Scope: User config\\n  Type: http\\n  URL: "
          "%s\\n' "
          "\"$(cat \"$state\")\"; else echo 'No MCP server named \"norvane\". Run `claude mcp add` to add one.' >&2; "
          "exit 1; fi;;\n"
          "'mcp add') if [ -f \"$state\" ]; then echo 'MCP server norvane already exists in user config' >&2; exit 1; "
          "fi; printf '%s' \"$9\" > \"$state\";;\n"
          "'mcp remove') if [ -f \"$state\" ]; then rm \"$state\"; else echo 'No MCP server found with name: norvane' "
          ">&2; exit 1; fi;;\n"
          "esac\n";
    }
    script(host, body);
  }

  // The URL of the stateful program's entry; empty when it has none.
  std::string entry(McpHost host) const { return read(root() / (std::string(program_name(host)) + ".url")); }
  void set_entry(McpHost host, const std::string& url) const {
    std::ofstream(root() / (std::string(program_name(host)) + ".url"), std::ios::binary) << url;
  }
  // The argument lists the stateful program was called with, one line each.
  std::string calls(McpHost host) const { return read(root() / (std::string(program_name(host)) + ".calls")); }

  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  norvane::testing::TemporaryDirectory dir_{"norvane-agents"};
};

}  // namespace norvane::desktop::testing
