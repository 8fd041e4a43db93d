#include "macos/runtime.h"
#include "macos/services.h"

namespace norvane::macos {

namespace {

// The sign-in restore of the online client.
class ClientAccount : public AccountClient {
 public:
  explicit ClientAccount(desktop::NorvaneClient client) : client_(std::move(client)) {}
  boost::asio::awaitable<Result<void, desktop::DesktopError>> auth_status() override {
    co_return co_await client_.auth_status();
  }

 private:
  desktop::NorvaneClient client_;
};

}  // namespace

Result<WorkerServices> production_services(const WorkerBootstrap& bootstrap) {
  auto client = bootstrap.ephemeral ? desktop::NorvaneClient::create_ephemeral(bootstrap.api_url)
                                    : desktop::NorvaneClient::create(bootstrap.api_url);
  if (!client) return Unexpected(client.error().to_error());
  desktop::SavedStateReader saved_state;
  return WorkerServices{std::make_shared<ClientAccount>(*client), saved_state,
                        make_search_runtime(*client, saved_state), client->store()};
}

}  // namespace norvane::macos
