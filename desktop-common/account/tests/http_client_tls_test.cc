/*
 * Checks how `HttpClient` verifies a server's TLS certificate, using certificates made with
 * `openssl` for each fixture. `TestCertificates` writes a CA, an unrelated second CA and a
 * "localhost" server certificate signed by the first. `TlsServer` serves that certificate on
 * loopback from its own thread. Each test sets `SSL_CERT_FILE` to one CA before creating a client,
 * sends one GET and checks that only a trusted CA with a matching host name succeeds. Failures
 * must come back with the `tls` kind.
 */
#include "desktop-common/account/http_client.h"

#include <stdlib.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop-common/account/tests/online_test_support.h"

namespace norvane::desktop {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using asio::ip::tcp;

// Certificates made for this run: a CA that signs a "localhost" server certificate, and a second
// CA that signs nothing we serve.
class TestCertificates {
 public:
  TestCertificates() {
    // The directory name depends only on the process id, so fixtures in the same process reuse it;
    // each fixture regenerates the files and deletes the directory when it ends.
    dir_ = std::filesystem::temp_directory_path() / ("norvane-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "leaf.ext") << "subjectAltName=DNS:localhost\n";
    const std::string d = dir_.string();
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    // Three keys on the P-256 curve: two self-signed CAs, and a request for "localhost" signed by
    // the first CA with `leaf.ext` adding the DNS name. The `(` added below opens a subshell that
    // the trailing `)` closes, so all output of the chain is discarded.
    const std::string script =
        "cd '" + d + "' && openssl req -x509" + key + " -keyout ca.key -out ca.pem -days 1 -subj '/CN=Norvane Test CA'" +
        " && openssl req -x509" + key + " -keyout other.key -out other.pem -days 1 -subj '/CN=Other CA'" +
        " && openssl req" + key + " -keyout leaf.key -out leaf.csr -subj '/CN=localhost'" +
        " && openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 1" +
        " -extfile leaf.ext) >/dev/null 2>&1";
    // `ok_` is true only if every step of the chain exited with status 0.
    ok_ = std::system(("(" + script).c_str()) == 0;
  }
  ~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  bool ok() const { return ok_; }
  std::filesystem::path file(const char* name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
  bool ok_ = false;
};

// A TLS server on 127.0.0.1 that answers every request with 200 "hello".
class TlsServer {
 public:
  // Members initialise in declaration order, so `context_` exists before `acceptor_` is built on
  // it. Binding to port 0 lets the system choose, and `port()` reads the result.
  explicit TlsServer(const TestCertificates& certs) : tls_(ssl::context::tls_server), acceptor_(context_) {
    tls_.use_certificate_chain_file(certs.file("leaf.pem").string());
    tls_.use_private_key_file(certs.file("leaf.key").string(), ssl::context::pem);
    tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    acceptor_.bind(endpoint);
    acceptor_.listen();
    asio::co_spawn(context_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { context_.run(); });
  }
  ~TlsServer() {
    // Closing the acceptor on the server's own thread makes its pending accept fail, which ends
    // `accept_loop`. `stop` then returns `run`, so `join` can finish.
    asio::post(context_, [this] {
      acceptor_.close();
      context_.stop();
    });
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      // Any accept error, including the one from closing the acceptor, ends the loop; each
      // accepted socket gets its own detached coroutine.
      auto socket = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      asio::co_spawn(context_, serve(std::move(socket)), asio::detached);
    }
  }
  // Serves one request per connection. A failed handshake or read ends it without an answer, which
  // is what a client rejecting the certificate causes.
  asio::awaitable<void> serve(tcp::socket socket) {
    auto stream = std::make_unique<beast::ssl_stream<tcp::socket>>(std::move(socket), tls_);
    boost::system::error_code ec;
    co_await stream->async_handshake(ssl::stream_base::server, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    auto buffer = std::make_unique<beast::flat_buffer>();
    auto request = std::make_unique<http::request<http::string_body>>();
    co_await http::async_read(*stream, *buffer, *request, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    // 11 is HTTP/1.1 in Beast's version encoding; `prepare_payload` sets Content-Length to 5 for
    // "hello".
    auto response = std::make_unique<http::response<http::string_body>>(http::status::ok, 11);
    response->body() = "hello";
    response->prepare_payload();
    co_await http::async_write(*stream, *response, asio::redirect_error(asio::use_awaitable, ec));
  }

  asio::io_context context_;
  ssl::context tls_;
  tcp::acceptor acceptor_;
  std::thread thread_;
};

class HttpClientTls : public ::testing::Test {
 protected:
  // Without working `openssl` every test would fail for a reason unrelated to the client, so the
  // setup stops the test here with a clear message.
  void SetUp() override { ASSERT_TRUE(certs_.ok()) << "could not make test certificates with openssl"; }
  // The variable is process-wide, so it is cleared to keep one test's trust file from leaking into
  // the next.
  void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

  // A client that trusts only what SSL_CERT_FILE names (besides the system's store).
  Result<HttpResponse, HttpError> get(const char* trusted, const std::string& host) {
    ::setenv("SSL_CERT_FILE", certs_.file(trusted).c_str(), 1);
    // The variable is set before the client is created, so the client built here is the one the
    // trust setting must apply to.
    auto client = HttpClient::create().value();
    return testing::try_send(runtime_, client,
                             {http::verb::get, "https://" + host + ":" + std::to_string(server_.port()) + "/", {}, {}, {}});
  }

  // `certs_` is declared before `server_`, so the certificate files exist when the server loads
  // them.
  TestCertificates certs_;
  TlsServer server_{certs_};
  async::Runtime runtime_{1};
};

TEST_F(HttpClientTls, ACertificateFromACaTrustedThroughSslCertFileIsAccepted) {
  auto response = get("ca.pem", "localhost");
  ASSERT_TRUE(response) << response.error().error.message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "hello");
}

TEST_F(HttpClientTls, AnUntrustedCertificateFailsAsATlsRequestError) {
  auto response = get("other.pem", "localhost");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, RequestFailure::tls);
  // A TLS failure wrapped as a desktop error keeps the general `request` kind; the `tls` detail
  // stays in the request failure itself.
  EXPECT_EQ(DesktopError::request("project search", response.error().error, response.error().kind).kind(),
            DesktopError::Kind::request);
}

TEST_F(HttpClientTls, ACertificateForAnotherHostNameFails) {
  // The chain is trusted here, so the only reason to fail is that the certificate names
  // "localhost" and not the address used.
  auto response = get("ca.pem", "127.0.0.1");  // the certificate names localhost only
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, RequestFailure::tls) << response.error().error.message();
}

}  // namespace
}  // namespace norvane::desktop
