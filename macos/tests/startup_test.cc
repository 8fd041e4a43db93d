#include "macos/startup.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "async/child_process.h"
#include "common/tests/temporary_directory.h"

namespace norvane::macos {
namespace {

namespace fs = std::filesystem;
using TempHome = norvane::testing::TemporaryDirectory;

// --- Derived values, from a table of environments -------------------------------------------------

struct EnvCase {
  std::string name = "";
  std::map<std::string, std::string> vars = {};
  std::optional<std::string> home_option = std::nullopt;  // --home (with --ephemeral)
  std::optional<std::string> user_home = "/home/pw";
  // Expected: an error text, or these fields of the result.
  std::optional<std::string> error = std::nullopt;
  std::string home = "";
  std::string state_dir = "";
  std::string agent_path = "";
  std::string api_url = "";
};

Environment environment_of(const EnvCase& c, fs::path executable = "/opt/norvane/bin/norvane-macos") {
  Environment env;
  env.variable = [vars = c.vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.user_home = [home = c.user_home] { return home; };
  env.executable = [executable]() -> Result<fs::path> { return executable; };
  return env;
}

Args args_of(const std::optional<std::string>& home) {
  Args args;
  if (home) {
    args.ephemeral = true;
    args.home = *home;
  }
  return args;
}

constexpr const char* kAgentPrefix = "/opt/homebrew/bin:/usr/local/bin:/home/u/.local/bin:/home/u/.cargo/bin:";

TEST(Startup, DerivesPathsAndChecksTheEnvironment) {
  const std::map<std::string, std::string> base{{"HOME", "/home/u"}, {"PATH", "/usr/bin"}};
  auto with = [&](std::map<std::string, std::string> changes, bool drop_path = false) {
    auto vars = base;
    for (auto& [k, v] : changes) vars[k] = v;
    if (drop_path) vars.erase("PATH");
    return vars;
  };
  const EnvCase cases[] = {
      {.name = "plain",
       .vars = base,
       .home = "/home/u",
       .state_dir = "/home/u/.local/share/norvane",
       .agent_path = std::string(kAgentPrefix) + "/usr/bin",
       .api_url = std::string(kDefaultApiUrl)},
      {.name = "duplicates stay", .vars = with({{"PATH", "/usr/bin:/usr/bin"}}), .agent_path = std::string(kAgentPrefix) + "/usr/bin:/usr/bin"},
      {.name = "no PATH", .vars = with({}, true), .error = "PATH is missing"},
      {.name = "empty PATH", .vars = with({{"PATH", ""}}), .error = "PATH is empty"},
      {.name = "relative entry", .vars = with({{"PATH", "/usr/bin:bin"}}), .error = "PATH entries must be absolute"},
      {.name = "empty entry", .vars = with({{"PATH", "/bin::/usr/bin"}}), .error = "PATH entries must be absolute"},
      {.name = "empty HOME uses the password database",
       .vars = with({{"HOME", ""}}),
       .home = "/home/pw",
       .state_dir = "/home/pw/.local/share/norvane"},
      {.name = "no home at all",
       .vars = with({{"HOME", ""}}),
       .user_home = std::nullopt,
       .error = "could not find the current user's home directory"},
      {.name = "relative HOME", .vars = with({{"HOME", "u"}}), .error = "--home must be an absolute path"},
      {.name = "relative --home", .vars = base, .home_option = "t", .error = "--home must be an absolute path"},
      {.name = "XDG_DATA_HOME",
       .vars = with({{"XDG_DATA_HOME", "/data"}}),
       .state_dir = "/data/norvane"},
      {.name = "relative XDG_DATA_HOME is ignored",
       .vars = with({{"XDG_DATA_HOME", "data"}}),
       .state_dir = "/home/u/.local/share/norvane"},
      {.name = "--home ignores XDG_DATA_HOME",
       .vars = with({{"XDG_DATA_HOME", "/data"}}),
       .home_option = "/t",
       .home = "/t",
       .state_dir = "/t/.local/share/norvane",
       .agent_path = "/opt/homebrew/bin:/usr/local/bin:/t/.local/bin:/t/.cargo/bin:/usr/bin"},
      {.name = "blank API URL", .vars = with({{"NORVANE_API_URL", "   "}}), .error = "NORVANE_API_URL is empty"},
      {.name = "ftp API URL",
       .vars = with({{"NORVANE_API_URL", "ftp://x.test"}}),
       .error = "NORVANE_API_URL must be an HTTP(S) URL with a host"},
      {.name = "API URL without host",
       .vars = with({{"NORVANE_API_URL", "mailto:x"}}),
       .error = "NORVANE_API_URL must be an HTTP(S) URL with a host"},
      {.name = "malformed API URL",
       .vars = with({{"NORVANE_API_URL", "http://"}}),
       .error = "NORVANE_API_URL is malformed"},
      {.name = "API URL not unicode",
       .vars = with({{"NORVANE_API_URL", "https://\xff.test"}}),
       .error = "environment variable was not valid unicode"},
      {.name = "API URL kept as given", .vars = with({{"NORVANE_API_URL", " https://API.test/ "}}), .api_url = " https://API.test/ "},
  };
  for (const EnvCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = derive_startup(args_of(c.home_option), environment_of(c));
    if (c.error) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), *c.error);
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error().chain();
    if (!c.home.empty()) {
      EXPECT_EQ(got->paths.home, c.home);
    }
    if (!c.state_dir.empty()) {
      EXPECT_EQ(got->paths.state, fs::path(c.state_dir) / "state.json");
      EXPECT_EQ(got->paths.log, fs::path(c.state_dir) / "norvane.log");
    }
    if (!c.agent_path.empty()) {
      EXPECT_EQ(got->paths.agent_path, c.agent_path);
    }
    if (!c.api_url.empty()) {
      EXPECT_EQ(got->api_url, c.api_url);
    }
  }
}

TEST(Startup, MalformedApiUrlCarriesTheParseErrorAsCause) {
  EnvCase c{.vars = {{"HOME", "/home/u"}, {"PATH", "/bin"}, {"NORVANE_API_URL", "http://"}}};
  auto got = derive_startup(Args{}, environment_of(c));
  ASSERT_FALSE(got.ok());
  ASSERT_NE(got.error().cause(), nullptr);
  EXPECT_FALSE(got.error().cause()->message().empty());
}

TEST(Startup, PortsDefaultAndMustDiffer) {
  EnvCase c{.vars = {{"HOME", "/home/u"}, {"PATH", "/bin"}}};
  Args args = args_of("/t");
  auto defaults = derive_startup(args, environment_of(c));
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->runtime, (Config{std::nullopt, 17633, 17634}));
  EXPECT_FALSE(defaults->paths.manage_mcp);
  args.mcp_port = 17634;
  EXPECT_EQ(derive_startup(args, environment_of(c)).error().message(), "MCP and Quickwit need different ports");
  args.quickwit_binary = "/q";
  args.quickwit_port = 1;
  auto chosen = derive_startup(args, environment_of(c));
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->runtime, (Config{fs::path("/q"), 17634, 1}));
}

TEST(Startup, SkillsComeFromAnApplicationBundleWhenItHasThem) {
  TempHome root;
  fs::path contents = root.path() / "Norvane.app/Contents";
  fs::create_directories(contents / "MacOS");
  fs::path executable = contents / "MacOS/norvane-macos";
  EnvCase c{.vars = {{"HOME", "/home/u"}, {"PATH", "/bin"}}};
  auto skills = [&] { return derive_startup(Args{}, environment_of(c, executable)).value().paths.bundled_skills; };

  EXPECT_EQ(skills(), contents / "MacOS/norvane-skills") << "no Resources directory";
  fs::create_directories(contents / "Resources");
  std::ofstream(contents / "Resources/norvane-skills") << "a file";
  EXPECT_EQ(skills(), contents / "MacOS/norvane-skills") << "a file is not the skills directory";
  fs::remove(contents / "Resources/norvane-skills");
  fs::create_directories(contents / "Resources/norvane-skills");
  EXPECT_EQ(skills(), contents / "Resources/norvane-skills");

  auto bare = derive_startup(Args{}, environment_of(c, "norvane-macos"));
  EXPECT_EQ(bare.error().message(), "application executable has no parent directory");
}

// --- The built program ------------------------------------------------------------------------------

struct ProgramRun {
  int status = -1;
  std::string out;
  std::string err;
};

ProgramRun run_program(std::vector<std::string> args, std::vector<std::string> env) {
  async::Command command;
  command.program = NORVANE_BIN_DIR "/norvane-macos";
  command.args = std::move(args);
  command.env = std::move(env);
  auto ran = async::run_with_timeout(command, std::chrono::seconds(30));
  EXPECT_TRUE(ran.ok());
  if (!ran.ok() || ran->timed_out()) return {};
  return ProgramRun{ran->status->code().value_or(-1), ran->stdout_data, ran->stderr_data};
}

struct CommandLineCase {
  std::vector<std::string> args;
  int status;
  std::string err;  // the start of standard error; empty: not checked
};

TEST(NorvaneMacos, CommandLineAndExitStatuses) {
  TempHome home;
  const std::string h = home.path().native();
  std::vector<std::string> env{"HOME=" + h, "PATH=/usr/bin:/bin"};
  const CommandLineCase cases[] = {
      {{"--ephemeral"}, 2, ""},
      {{"--home", h}, 2, ""},
      {{"--mcp-port", "17700"}, 2, ""},
      {{"--unknown"}, 2, ""},
      {{"--ephemeral", "--home", h, "--mcp-port", "65536"}, 2, ""},
      {{"--ephemeral", "--home", h, "--mcp-port", "0x10"}, 2, ""},
      {{"--ephemeral", "--home", h, "--mcp-port", "17634"}, 1, "Error: MCP and Quickwit need different ports\n"},
      {{"--ephemeral", "--home", h, "--mcp-port", "9", "--quickwit-port", "9"}, 1,
       "Error: MCP and Quickwit need different ports\n"},
      // Decimal, not octal: 017634 is 17634, the search port.
      {{"--ephemeral", "--home", h, "--mcp-port", "017634"}, 1, "Error: MCP and Quickwit need different ports\n"},
      {{"--ephemeral", "--home", "relative"}, 1, "Error: --home must be an absolute path\n"},
  };
  for (const CommandLineCase& c : cases) {
    ProgramRun run = run_program(c.args, env);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(run.status, c.status) << shown << run.err;
    if (!c.err.empty()) {
      EXPECT_EQ(run.err, c.err) << shown;
    }
    if (c.status == 2) {
      EXPECT_NE(run.err.find("Usage"), std::string::npos) << shown << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(home.path() / ".local")) << "start-up failures are never logged";

  ProgramRun help = run_program({"--help"}, env);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Write application debug events to stderr. Disabled by default"), std::string::npos);
  EXPECT_NE(help.out.find("--quickwit-port"), std::string::npos);
  EXPECT_EQ(help.out.find("--worker"), std::string::npos) << "the worker flag is hidden";
  EXPECT_TRUE(help.err.empty());

  ProgramRun no_path = run_program({}, {"HOME=" + h});
  EXPECT_EQ(no_path.status, 1);
  EXPECT_EQ(no_path.err, "Error: PATH is missing\n");
}

TEST(NorvaneMacos, StateDirectoryAndLogArePrivateWhateverTheUmask) {
  TempHome home;
  mode_t before = ::umask(022);
  ProgramRun run = run_program({}, {"HOME=" + home.path().native(), "PATH=/usr/bin"});
  ::umask(before);
  // The parent task fails in this build, which writes the log.
  EXPECT_EQ(run.status, 1);
  fs::path state = home.path() / ".local/share/norvane";
  struct stat info {};
  ASSERT_EQ(::stat(state.c_str(), &info), 0) << run.err;
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((state / "norvane.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The worker shares the log and may write its own failure (say, no credential store) first.
  std::ifstream log(state / "norvane.log");
  std::string line, all;
  bool stopped = false;
  while (std::getline(log, line)) {
    stopped = stopped || line.starts_with("Application stopped: ");
    all += line + "\n";
  }
  EXPECT_TRUE(stopped) << all;
  EXPECT_NE(run.err.find("Error: "), std::string::npos) << run.err;
}

TEST(NorvaneMacos, AnUncreatableLogDirectoryStillEndsWithStatusOneAndTheTextsOnStderr) {
  TempHome home;
  fs::create_directories(home.path() / ".local");
  std::ofstream(home.path() / ".local/share") << "not a directory";
  ProgramRun run = run_program({}, {"HOME=" + home.path().native(), "PATH=/usr/bin"});
  EXPECT_EQ(run.status, 1);
  // The worker, which shares standard error, may report its own failure first.
  std::size_t stopped = run.err.starts_with("Application stopped: ") ? 0 : run.err.find("\nApplication stopped: ");
  ASSERT_NE(stopped, std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\nCould not write the diagnostic log: ", stopped), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("\nError: "), std::string::npos) << run.err;
}

}  // namespace
}  // namespace norvane::macos
