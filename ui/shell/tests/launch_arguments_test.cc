#include "ui/shell/launch_arguments.h"

#include <gtest/gtest.h>

namespace norvane::ui {
namespace {

const std::string kCommit = "0123456789abcdef0123456789ABCDEF01234567";

TEST(LaunchArguments, Table) {
  struct Case {
    std::vector<std::string> arguments;
    std::optional<LaunchArguments> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--service"}, std::nullopt},
      {{"--build-commit", kCommit, "--service"}, std::nullopt},
      {{"--service", "--build-commit", kCommit}, LaunchArguments{false, false, kCommit, std::nullopt}},
      {{"--service", "--show-window", "--build-commit", kCommit}, LaunchArguments{true, false, kCommit, std::nullopt}},
      {{"--service", "--build-commit", kCommit, "--show-window"}, LaunchArguments{true, false, kCommit, std::nullopt}},
      {{"--service", "--register-login", "--build-commit", kCommit, "--startup-probe", "/tmp/probe"},
       LaunchArguments{false, true, kCommit, "/tmp/probe"}},
      {{"--service", "--build-commit", kCommit.substr(1)}, std::nullopt},
      {{"--service", "--build-commit", kCommit + "0"}, std::nullopt},
      {{"--service", "--build-commit", kCommit.substr(1) + "g"}, std::nullopt},
      {{"--service", "--build-commit"}, std::nullopt},
      {{"--service", "--build-commit", kCommit, "--startup-probe", "tmp/probe"}, std::nullopt},
      {{"--service", "--build-commit", kCommit, "--startup-probe"}, std::nullopt},
      {{"--service", "--build-commit", kCommit, "--show-window", "--show-window"}, std::nullopt},
      {{"--service", "--build-commit", kCommit, "--build-commit", kCommit}, std::nullopt},
      {{"--service", "--build-commit", kCommit, "--service"}, std::nullopt},
      {{"--service", "--build-commit", kCommit, "--verbose"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.arguments) joined += a + ' ';
    EXPECT_EQ(LaunchArguments::parse(c.arguments), c.expected) << joined;
  }
}

}  // namespace
}  // namespace norvane::ui
