// Downloading a chat's saved copy, for cleanup's verification and for restore.
#include <spdlog/spdlog.h>

#include "common-api/chat_path.h"
#include "common/blake3_hasher.h"
#include "desktop-common/account/norvane_client.h"

namespace norvane::desktop {

namespace {

constexpr std::string_view kOperation = "chat restore";
constexpr auto kStallTimeout = std::chrono::seconds(60);

// The digest the service names, when the header is visible ASCII (or tabs) and a valid digest.
std::optional<common_api::ContentHash> announced_hash(const HttpResponse& response) {
  // Without the header there is nothing to check the body against, so the download later fails as
  // an invalid restore response.
  auto field = response.headers.find("x-norvane-content-hash");
  if (field == response.headers.end()) return std::nullopt;
  std::string_view text(field->value().data(), field->value().size());
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Any byte outside 0x21 to 0x7e other than a tab, a space included, rejects the whole header
    // instead of being trimmed.
    if (byte != '\t' && (byte < 0x21 || byte > 0x7e)) return std::nullopt;
  }
  auto hash = common_api::ContentHash::from_str(text);
  if (!hash) return std::nullopt;
  return std::move(hash).value();
}

}  // namespace

boost::asio::awaitable<Result<DownloadedChat, DesktopError>> NorvaneClient::download_fullest_chat(
    common_api::SourceKind source, const common_api::ChatId& chat_id) const {
  // A zero margin accepts any cached session still valid past now.
  auto session = co_await session_with_margin(Margin::zero());
  if (!session) co_return Unexpected(std::move(session).error());
  namespace http = boost::beast::http;
  HttpRequest request{http::verb::get, url(common_api::chat_restore_path(source, chat_id)),
                      {{"Authorization", "Bearer " + session->access_token}}, {}, {}};
  // The large body cap and a 60-second stall time-out, instead of the whole-request time-out, let
  // a big chat file arrive over a slow link.
  auto response = co_await this->http().send(request, ResponseLimits{kRestoreBodyLimit, kStallTimeout});
  if (!response) co_return Unexpected(DesktopError::request(kOperation, response.error().error, response.error().kind));
  // Read now, because the response is moved into authenticated_body on the next line.
  auto expected = announced_hash(*response);
  auto body = co_await authenticated_body(std::move(response).value(), kOperation);
  if (!body) co_return Unexpected(std::move(body).error());
  // Checked after authenticated_body, so a failure reported there takes precedence over a missing
  // or invalid digest header.
  if (!expected) co_return Unexpected(DesktopError::invalid_restore_response());
  // The BLAKE3 hex of the received bytes must equal the header's digest text exactly.
  if (common::blake3_hex(*body) != expected->str()) co_return Unexpected(DesktopError::restore_digest_mismatch());
  co_return DownloadedChat{std::move(body).value(), std::move(*expected)};
}

}  // namespace norvane::desktop
