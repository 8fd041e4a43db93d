// Chat files survive a fault at any point of the operations that write or remove them. The fault
// harness runs each operation under the fault-injection library, which kills the process or fails
// the n-th write, fsync, rename, link or unlink; n is swept until the operation completes, and
// the files are checked after every fault.
#include <gtest/gtest.h>

#include <unistd.h>

#include "async/child_process.h"
#include "common/tests/temporary_directory.h"
#include "common/codec/text.h"
#include "desktop-common/cleanup/tests/cleanup_fixture.h"

extern char** environ;

namespace norvane::desktop {
namespace {

namespace fs = std::filesystem;
using common_api::SourceKind;
using testing::CleanupFixture;

const fs::path kBin = NORVANE_BIN_DIR;

struct Fault {
  std::string call;
  std::string action;
};

struct HarnessRun {
  int exit_code = -1;  // -1: killed
  bool fired = false;
  std::string output;
};

// Runs the harness, under a fault when one is given, and, when `no_rename2`, on what looks like a
// file system that refuses the no-replace rename.
HarnessRun run_harness(const fs::path& scratch, std::vector<std::string> args, std::optional<Fault> fault, long n,
                       bool no_rename2 = false) {
  fs::path fired = scratch / "fault-fired";
  fs::remove(fired);
  async::Command command{(kBin / "fault-harness").string(), std::move(args)};
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    if (!std::string_view(*entry).starts_with("ASAN_OPTIONS=")) env.emplace_back(*entry);
  }
  // The sanitizer runtime need not come first: the library only passes calls on. The leak check
  // at exit would double the cost of every run and is not what these runs test.
  env.push_back("ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0");
  if (fault || no_rename2) env.push_back("LD_PRELOAD=" + (kBin / "fault-inject.so").string());
  if (fault) {
    env.push_back("FAULT_AT=" + fault->call + ":" + std::to_string(n) + ":" + fault->action);
    env.push_back("FAULT_FIRED=" + fired.string());
  }
  if (no_rename2) env.push_back("FAULT_NO_RENAME2=1");
  command.env = std::move(env);
  auto output = async::run_with_timeout(command, std::chrono::seconds(60)).value();
  HarnessRun run;
  if (output.status && output.status->code()) run.exit_code = *output.status->code();
  run.fired = fs::exists(fired);
  run.output = output.stdout_data + output.stderr_data;
  return run;
}

// Calls `check` after the operation stopped at each fault point, until it ran to its end. Only
// the calls each operation makes are swept: every point costs a process start.
template <typename Setup, typename Check>
void sweep(const fs::path& scratch, const std::vector<Fault>& faults, Setup setup, Check check,
           bool no_rename2 = false) {
  for (const Fault& fault : faults) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(fault.call + ":" + std::to_string(n) + ":" + fault.action);
      std::vector<std::string> args = setup();
      HarnessRun run = run_harness(scratch, args, fault, n, no_rename2);
      // A failed call is reported as a failure, never as success.
      if (run.fired && fault.action != "kill") {
        EXPECT_EQ(run.exit_code, 1) << run.output;
      }
      check(run, run.fired && fault.action == "kill");
      if (::testing::Test::HasFatalFailure() || !run.fired) break;
      ASSERT_LT(n, 50) << "the fault point never stops moving";
    }
  }
}

using DataSafetyTest = CleanupFixture;

TEST_F(DataSafetyTest, ARestoreStoppedAnywhereLeavesNoPartialFileAndNeverChangesAnother) {
  fs::path folder = root_ / "restored";
  fs::path destination = folder / "chat.jsonl";
  fs::path neighbour = folder / "other.jsonl";
  fs::path source = root_ / "bytes";
  std::string bytes(100000, 'r');
  write_file(source, bytes);
  write_file(neighbour, "someone else's\n");
  std::vector<Fault> faults = {{"write", "kill"}, {"write", "enospc"}, {"fsync", "kill"}, {"fsync", "eio"},
                               {"link", "kill"},  {"link", "eio"},     {"unlink", "kill"}};
  // Killed restores may leave their temporary file; one that fails removes its own.
  auto temporaries = [&] {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().filename().string().starts_with(".norvane-restore-");
    return count;
  };
  std::size_t left_before = 0;
  sweep(
      root_, faults,
      [&] {
        fs::remove(destination);
        left_before = temporaries();
        return std::vector<std::string>{"restore", destination.string(), source.string()};
      },
      [&](const HarnessRun& run, bool killed) {
        if (fs::exists(destination)) {
          EXPECT_EQ(read_file(destination), bytes);
        }
        EXPECT_EQ(read_file(neighbour), "someone else's\n");
        if (!run.fired) {
          ASSERT_EQ(run.exit_code, 0) << run.output;
        }
        if (!killed) {
          EXPECT_EQ(temporaries(), left_before);
          return;
        }
        // Whatever a killed restore left behind, restoring again completes.
        HarnessRun again = run_harness(root_, {"restore", destination.string(), source.string()}, std::nullopt, 0);
        ASSERT_EQ(again.exit_code, 0) << again.output;
        EXPECT_EQ(read_file(destination), bytes);
      });
}

TEST_F(DataSafetyTest, AStateSaveStoppedAnywhereLeavesTheOldOrTheNewState) {
  DesktopState old_state;
  old_state.backup_account = account_;
  DesktopState new_state = old_state;
  add({SourceKind::claude_code, "chat", ".claude/projects/proj/chat.jsonl"});
  new_state.traces = state_.traces;
  fs::path json = root_ / "new-state.json";
  write_file(json, new_state.encode().value());
  std::vector<Fault> faults = {{"write", "kill"}, {"write", "enospc"}, {"fsync", "kill"},
                               {"fsync", "eio"},  {"rename", "kill"},  {"rename", "eio"}};
  sweep(
      root_, faults,
      [&] {
        EXPECT_TRUE(old_state.save(state_path_));
        return std::vector<std::string>{"save-state", state_path_.string(), json.string()};
      },
      [&](const HarnessRun& run, bool killed) {
        auto loaded = DesktopState::load(state_path_);
        ASSERT_TRUE(loaded) << loaded.error().display();
        EXPECT_TRUE(*loaded == old_state || *loaded == new_state);
        if (!run.fired) {
          ASSERT_EQ(run.exit_code, 0) << run.output;
        }
        if (!killed) return;
        HarnessRun again = run_harness(root_, {"save-state", state_path_.string(), json.string()}, std::nullopt, 0);
        ASSERT_EQ(again.exit_code, 0) << again.output;
        EXPECT_EQ(DesktopState::load(state_path_).value(), new_state);
      });
}

TEST_F(DataSafetyTest, ACleanupStoppedAnywhereLosesNoChat) {
  struct Kept {
    fs::path path;
    std::string bytes;
  };
  std::vector<Kept> chats;
  auto make_chats = [&] {
    state_.traces.clear();
    chats.clear();
    for (const char* id : {"a"}) {
      std::string bytes = std::string("chat ") + id + "\n";
      chats.push_back({add({SourceKind::claude_code, id, fs::path(".claude/projects/proj") / (std::string(id) + ".jsonl"),
                            bytes}),
                       bytes});
    }
    std::string codex = codex_user_line() + "codex\n";
    chats.push_back({add({SourceKind::codex, "c", ".codex/archived_sessions/c.jsonl", codex}), codex});
    save_state();
  };
  auto args = [&] {
    return std::vector<std::string>{"cleanup",
                                    stand_in_.api_origin(),
                                    stand_in_.identity_origin(),
                                    testing::sign_in(runtime_, control_, stand_in_).refresh_token,
                                    state_path_.string(),
                                    home_.string(),
                                    (tools_dir_ / "lsof").string(),
                                    (tools_dir_ / "pgrep").string()};
  };
  // Cleanup writes nothing; it moves each chat aside, then unlinks it. Where the no-replace rename
  // is refused (NFS and the like), the move is made by other calls, and the cleanup still completes.
  for (bool no_rename2 : {false, true}) {
    SCOPED_TRACE(no_rename2 ? "no-replace rename refused" : "no-replace rename supported");
    sweep(
        root_, {{"rename", "kill"}, {"rename", "eio"}, {"unlink", "kill"}, {"unlink", "eio"}},
        [&] {
          make_chats();
          return args();
        },
        [&](const HarnessRun& run, bool killed) {
          // Every file is either whole or gone; a gone file's bytes are online (each was saved
          // there exactly, and the removal only follows a download that matched them).
          for (const Kept& chat : chats) {
            if (fs::exists(chat.path)) {
              EXPECT_EQ(read_file(chat.path), chat.bytes);
            }
          }
          if (!run.fired) {
            ASSERT_EQ(run.exit_code, 0) << run.output;
            for (const Kept& chat : chats) EXPECT_FALSE(fs::exists(chat.path)) << chat.path;
          }
          if (!killed) return;
          HarnessRun again = run_harness(root_, args(), std::nullopt, 0, no_rename2);
          ASSERT_EQ(again.exit_code, 0) << again.output;
          for (const Kept& chat : chats) EXPECT_FALSE(fs::exists(chat.path)) << chat.path;
        },
        no_rename2);
  }
}

TEST_F(DataSafetyTest, AFullDiskFailsARestoreWithoutLeavingAnything) {
  fs::path mount = root_ / "small";
  fs::create_directories(mount);
  fs::path source = root_ / "bytes";
  write_file(source, std::string(256 * 1024, 'x'));
  std::string script = "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 77; \"$1\" restore \"$0/chat.jsonl\" \"$2\"; "
                       "code=$?; ls -A \"$0\"; exit $code";
  async::Command command{"unshare", {"-rm", "sh", "-c", script, mount.string(), (kBin / "fault-harness").string(),
                                     source.string()}};
  auto output = async::run_with_timeout(command, std::chrono::seconds(60));
  bool unavailable = !output || !output->status || output->status->code() == 77 ||
                     output->stderr_data.rfind("unshare:", 0) == 0;
  if (unavailable) {
    GTEST_SKIP() << "a tmpfs cannot be mounted here";
  }
  EXPECT_EQ(output->status->code(), 1) << output->stderr_data;
  EXPECT_NE(output->stderr_data.find("No space left on device"), std::string::npos) << output->stderr_data;
  EXPECT_EQ(output->stdout_data, "") << "left behind: " << output->stdout_data;
}

TEST_F(DataSafetyTest, LinesAppendedDuringACleanupAreNeverLost) {
  std::string first = "{\"n\":0}\n";
  fs::path path = add({SourceKind::claude_code, "busy", ".claude/projects/proj/busy.jsonl", first});
  save_state();
  // Appends a numbered line every millisecond by open–append–close, as the agents write.
  fs::path last = root_ / "last";
  async::Command writer{"sh", {"-c", "i=1; while [ ! -e \"$2\" ]; do echo \"{\\\"n\\\":$i}\" >> \"$0\"; echo $i > \"$1\"; "
                                     "i=$((i+1)); sleep 0.001; done",
                               path.string(), last.string(), (root_ / "stop").string()}};
  writer.stdout_mode = async::OutputMode::null;
  auto child = async::Child::spawn(writer).value();
  auto report = clean({ref(SourceKind::claude_code, "busy")});
  write_file(root_ / "stop", "");
  ASSERT_TRUE(child.wait());
  ASSERT_TRUE(report) << report.error().display();
  std::string kept = fs::exists(path) ? read_file(path) : "";
  long written = fs::exists(last) ? std::stol(read_file(last)) : 0;
  for (long i = 1; i <= written; ++i) {
    EXPECT_NE(kept.find("{\"n\":" + std::to_string(i) + "}\n"), std::string::npos) << "line " << i << " was lost";
  }
}

}  // namespace
}  // namespace norvane::desktop
