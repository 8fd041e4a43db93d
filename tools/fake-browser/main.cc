// fake-browser: stands in for the user's browser in sign-in tests and local end-to-end runs
// (as $BROWSER for xdg-open). It fetches the sign-in page, follows its one redirect to
// 127.0.0.1 and prints the status and body of each answer it gets.
//
//   fake-browser [--mode approve|favicon-first|never] [--record FILE] URL
//
// approve (the default) follows the redirect at once; favicon-first asks the redirect's port for
// /favicon.ico before following it, as browsers may; never stops after the sign-in page, like a
// user who walks away. --record appends the URL to FILE first. The exit status is 0 once the
// sign-in page answered, whatever the redirect's answer was, as a browser that showed a page.

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "common-api/whatwg_url.h"

namespace {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

struct Answer {
  unsigned status = 0;
  std::string location;
  std::string body;
};

// One GET on a connection of its own; plain http only (the stand-ins run on loopback).
std::optional<Answer> get(const std::string& url_text, std::string& failure) {
  auto url = norvane::common_api::parse_url(url_text);
  if (!url || url->scheme != "http" || !url->host) {
    failure = "not an http URL: " + url_text;
    return std::nullopt;
  }
  std::string target = url->path() + (url->query ? "?" + *url->query : "");
  try {
    boost::asio::io_context context;
    tcp::resolver resolver(context);
    tcp::socket socket(context);
    std::string host = *url->host;
    if (host.size() > 2 && host.front() == '[') host = host.substr(1, host.size() - 2);
    boost::asio::connect(socket, resolver.resolve(host, std::to_string(url->port.value_or(80))));
    http::request<http::empty_body> request(http::verb::get, target, 11);
    request.set(http::field::host, *url->host);
    request.set(http::field::user_agent, "fake-browser");
    http::write(socket, request);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> response;
    http::read(socket, buffer, response);
    return Answer{response.result_int(), std::string(response[http::field::location]), response.body()};
  } catch (const std::exception& e) {
    failure = e.what();
    return std::nullopt;
  }
}

void show(const std::string& label, const std::optional<Answer>& answer, const std::string& failure) {
  if (answer) std::cout << label << ": " << answer->status << " " << answer->body << std::endl;
  else std::cout << label << ": failed: " << failure << std::endl;
}

int usage() {
  std::cerr << "usage: fake-browser [--mode approve|favicon-first|never] [--record FILE] URL\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = "approve";
  std::optional<std::string> record;
  std::optional<std::string> url;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mode" && i + 1 < args.size()) mode = args[++i];
    else if (args[i] == "--record" && i + 1 < args.size()) record = args[++i];
    else if (!url && !args[i].starts_with("--")) url = args[i];
    else return usage();
  }
  if (!url || (mode != "approve" && mode != "favicon-first" && mode != "never")) return usage();
  if (record) std::ofstream(*record, std::ios::app) << *url << '\n';

  std::string failure;
  auto page = get(*url, failure);
  show("sign-in page", page, failure);
  if (!page) return 1;
  if (mode == "never" || page->status / 100 != 3) return 0;
  auto redirect = norvane::common_api::parse_url(page->location);
  if (!redirect || redirect->host != "127.0.0.1") {
    std::cout << "redirect: not to 127.0.0.1: " << page->location << std::endl;
    return 0;
  }
  if (mode == "favicon-first") {
    auto icon = get("http://127.0.0.1:" + std::to_string(redirect->port.value_or(80)) + "/favicon.ico", failure);
    show("favicon", icon, failure);
  }
  auto callback = get(page->location, failure);
  show("callback", callback, failure);
  return 0;
}
