#include "macos/runtime.h"
#include "macos/services.h"

namespace norvane::macos {

namespace {

// No stored session until the account client arrives: every start is signed out.
class SignedOutAccount : public AccountClient {
 public:
  boost::asio::awaitable<Result<bool, desktop::DesktopError>> auth_status() override { co_return false; }
};

}  // namespace

WorkerServices production_services() {
  return WorkerServices{std::make_shared<SignedOutAccount>(), desktop::SavedStateReader{}, make_search_runtime()};
}

}  // namespace norvane::macos
