// `online-service --data-dir <dir> [--api-port N] [--identity-port N] [--control-port N]
// [--client-id ID] [--token-lifetime SECONDS]`: the stand-in online and identity services.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "common/codec/text.h"
#include "online-service/server.h"
#include "online-service/service.h"

namespace os = norvane::online_service;

namespace {

constexpr const char* kHelp = R"(usage: online-service --data-dir DIR [options]

The stand-in for Norvane's online service and identity service, on 127.0.0.1.
Once bound it prints one JSON line: {"api_port":N,"identity_port":N,"control_port":N}.

options:
  --data-dir DIR          metadata (SQLite) and uploaded chats (DIR/objects)
  --api-port N            online API listener (default 0: the system's choice)
  --identity-port N       identity listener (default 0)
  --control-port N        control listener (default 0)
  --client-id ID          the client id of GET /auth/config (default client_standin)
  --token-lifetime S      access-token lifetime in seconds (default 3600)

control API (JSON bodies, 204 on success):
  POST /control/faults     {"endpoint", "status"?, "body"?, "delay_ms"?, "drop_after"?, "hash"?, "upload_url"?}
                           queues one fault for the next request to the endpoint: auth_config,
                           logout, uploads, upload_put, restore, messages_search, history_search,
                           history_read, authorize, authenticate. "hash": "missing" or the value
                           of x-norvane-content-hash; "body" alone swaps the body of a success.
  POST /control/authorize  {"mode": "approve"|"deny"|"wrong_state"|"no_code", "user_id"?, "email"?}
  POST /control/settings   {"token_lifetime_s"?, "reused_refresh_status"?, "read_bytes_per_second"?}
  POST /control/history    {"search"?, "read"?}  the bodies of /history/search and /history/read
  POST /control/objects    {"user_id", "source", "chat_id", "body"}  stores an online copy directly,
                           as if it had been uploaded
  POST /control/revoke     every access and refresh token issued so far stops working
  GET  /control/log        the requests so far (token values hashed, upload URLs elided)
  GET  /control/counters   {"code_grants","refresh_grants","uploads","puts","restores"}
)";

int usage() {
  std::fputs(kHelp, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  os::Config config;
  os::BoundPorts wanted;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    try {
      if (arg == "--data-dir") config.data_dir = value;
      else if (arg == "--api-port") wanted.api_port = static_cast<std::uint16_t>(std::stoul(value));
      else if (arg == "--identity-port") wanted.identity_port = static_cast<std::uint16_t>(std::stoul(value));
      else if (arg == "--control-port") wanted.control_port = static_cast<std::uint16_t>(std::stoul(value));
      else if (arg == "--client-id") config.client_id = value;
      else if (arg == "--token-lifetime") config.token_lifetime_s = std::stoull(value);
      else return usage();
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (config.data_dir.empty()) return usage();

  auto service = os::Service::open(config);
  if (!service) {
    std::fprintf(stderr, "online-service: %s\n", service.error().message().c_str());
    return 1;
  }
  boost::asio::io_context context;
  os::Server server(context, **service);
  auto bound = server.bind(wanted);
  if (!bound) {
    std::fprintf(stderr, "online-service: %s\n", bound.error().message().c_str());
    return 1;
  }
  std::cout << norvane::common::codec::to_text(*bound) << std::endl;
  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (ec) return;
    server.stop();
    context.stop();
  });
  server.start();
  std::vector<std::thread> threads;
  for (int i = 1; i < 2; ++i) threads.emplace_back([&] { context.run(); });
  context.run();
  for (auto& t : threads) t.join();
  return 0;
}
