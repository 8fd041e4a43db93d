/*
 * Builds the norvane-macos command line with CLI11 and fills `Args` from it. It returns an exit
 * status only when help or a parse error should end the program. Every development option requires
 * --ephemeral, and --ephemeral and --home require each other, so an ephemeral run always names a
 * test home.
 */
#include "macos/args.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace norvane::macos {
namespace {

// CLI11 converts numbers with base detection, so "017633" would be octal and "0x10" sixteen. Ports
// are decimal: leading zeros are dropped and anything but digits is refused before conversion.
std::string decimal_port(std::string text) {
  // One leading plus sign is accepted and dropped, so "+8080" is read as "8080"; a second sign, a
  // minus or an empty text fails the digit check below.
  if (!text.empty() && text[0] == '+') text.erase(0, 1);
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    throw CLI::ValidationError("invalid digit found in string");
  }
  // Leading zeros are stripped so that CLI11 cannot read the text as octal: "017633" becomes
  // "17633", and an all-zero text such as "000" becomes "0".
  std::size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : text.substr(first);
}

}  // namespace

std::optional<int> parse_args(int argc, char** argv, Args& args) {
  CLI::App app{"", "norvane-macos"};
  app.add_flag("--worker", args.worker, "Run the private service worker protocol on stdin and stdout")
      ->group("");
  app.add_flag("--debug", args.debug, "Write application debug events to stderr. Disabled by default");
  auto* ephemeral = app.add_flag(
      "--ephemeral", args.ephemeral,
      "Keep credentials in memory and leave installed agent configurations unchanged");
  auto* home = app.add_option("--home", args.home,
                              "Development: discover chats only under this absolute test home")
                   ->option_text("HOME");
  // These two needs() calls make --ephemeral and --home require each other, so either one given
  // alone is a parse error with status 2.
  ephemeral->needs(home);
  home->needs(ephemeral);
  app.add_option("--quickwit-binary", args.quickwit_binary,
                 "Development: start this native Quickwit executable instead of the bundled helper")
      ->option_text("QUICKWIT_BINARY")
      ->needs(ephemeral);
  app.add_flag("--show-window", args.show_window, "Development: also open the live panel in a window")
      ->needs(ephemeral);
  // The transform runs before CLI11 converts the text into the `uint16_t` option.
  app.add_option("--mcp-port", args.mcp_port,
                 "Development: override the local MCP port to run alongside the installed app")
      ->option_text("MCP_PORT")
      ->transform(decimal_port)
      ->needs(ephemeral);
  app.add_option("--quickwit-port", args.quickwit_port, "Development: override the local search port")
      ->option_text("QUICKWIT_PORT")
      ->transform(decimal_port)
      ->needs(ephemeral);
  // CallForHelp has to be caught before ParseError because it derives from it; otherwise a help
  // request would exit with status 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << "error: " << e.what() << "\n\n" << app.help();
    return 2;
  }
  // An empty result means parsing succeeded and `args` holds every option that was given.
  return std::nullopt;
}

}  // namespace norvane::macos
