// Runs one operation that can lose a chat file if done wrong, for the data-safety tests, which
// run it under the fault-injection library and check the files afterwards.
//
//   fault-harness restore <destination> <file with the bytes>
//   fault-harness save-state <state path> <file with the new state's JSON>
//   fault-harness cleanup <api origin> <identity origin> <refresh token> <state path> <home>
//                         <lsof> <pgrep>
//
// Exit status 0 when the operation succeeded, 1 with the error on standard error otherwise.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "async/runtime.h"
#include "common/codec/text.h"
#include "desktop-common/account/norvane_client.h"
#include "desktop-common/cleanup/cleanup.h"
#include "desktop-common/cleanup/restore.h"
#include "desktop-common/state/desktop_state.h"

namespace {

using namespace norvane;

std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

int report_failure(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

int restore(char** argv) {
  auto outcome = desktop::restore_bytes(argv[0], read_whole(argv[1]));
  return outcome ? 0 : report_failure(outcome.error().display());
}

int save_state(char** argv) {
  auto state = common::codec::read_text<desktop::DesktopState>(read_whole(argv[1]));
  if (!state) return report_failure(state.error().message());
  auto saved = state->save(argv[0]);
  return saved ? 0 : report_failure(saved.error().display());
}

int cleanup(char** argv) {
  desktop::NorvaneClient::Options options;
  options.identity_url = argv[1];
  auto client = desktop::NorvaneClient::create_ephemeral(argv[0], options);
  if (!client) return report_failure(client.error().display());
  desktop::CleanupOptions cleanup_options;
  cleanup_options.tools.lsof = argv[5];
  cleanup_options.tools.pgrep = argv[6];
  async::Runtime runtime(1, 1);
  auto outcome = runtime.block_on([](desktop::NorvaneClient client, std::string token, std::string state,
                                     std::string home, desktop::CleanupOptions options)
                                      -> boost::asio::awaitable<Result<desktop::CleanupReport, desktop::DesktopError>> {
    if (auto stored = co_await client.store_refresh_token(token); !stored) co_return Unexpected(stored.error());
    co_return co_await desktop::cleanup_inactive(client, state, home, options);
  }(*client, argv[2], argv[3], argv[4], cleanup_options));
  if (!outcome.ok()) return report_failure("the cleanup did not complete");
  if (!outcome.value()) return report_failure(outcome.value().error().display());
  const auto& report = *outcome.value();
  std::printf("%llu %llu %llu %llu\n", static_cast<unsigned long long>(report.files),
              static_cast<unsigned long long>(report.bytes), static_cast<unsigned long long>(report.skipped),
              static_cast<unsigned long long>(report.unverified));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "restore" && argc == 4) return restore(argv + 2);
  if (command == "save-state" && argc == 4) return save_state(argv + 2);
  if (command == "cleanup" && argc == 9) return cleanup(argv + 2);
  return report_failure("usage: fault-harness restore|save-state|cleanup …");
}
