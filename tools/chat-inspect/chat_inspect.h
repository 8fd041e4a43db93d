#pragma once

// chat-inspect: reads chat files with the chat parser in reader mode and prints one JSON line
// per file, so a person can check a real chat directory against the record model.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/json/writer.h"
#include "common/parser/byte_reader.h"
#include "common/parser/chat_parser.h"

namespace norvane::tools {

inline constexpr std::string_view kUsage =
    "usage: chat-inspect [--source codex|claude-code] [--messages] PATH...\n"
    "Reads each chat file (a directory: every .jsonl file below it) and prints one JSON line per file.\n"
    "Without --source, the source is guessed from the path: .codex/ or .claude/.\n";

struct InspectOptions {
  std::optional<common::parser::SourceKind> source;
  bool messages = false;
  bool help = false;
  std::vector<std::string> paths;
};

// The agent whose directory holds `path`: a ".codex" component means Codex, ".claude" Claude Code.
inline std::optional<common::parser::SourceKind> guess_source(const std::filesystem::path& path) {
  std::error_code ignored;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
  std::optional<common::parser::SourceKind> found;
  for (const auto& part : absolute) {
    if (part == ".codex") found = common::parser::SourceKind::codex;
    if (part == ".claude") found = common::parser::SourceKind::claude_code;
  }
  return found;
}

// The files of one argument: the file itself, or every regular ".jsonl" file below a directory
// in path order. Codex's session index lives beside the chats but is not one.
inline std::vector<std::filesystem::path> chat_files(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_directory(path, error)) return {path};
  std::vector<std::filesystem::path> files;
  for (auto it = std::filesystem::recursive_directory_iterator(path, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file(error) && it->path().extension() == ".jsonl" &&
        it->path().filename() != "session_index.jsonl") {
      files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct FileReport {
  std::string result = "ok";  // or the error text
  bool ok() const { return result == "ok"; }
  std::uint64_t bytes = 0;
  std::uint64_t records = 0;
  std::uint64_t messages = 0;
};

inline void write_message(std::ostream& out, const std::filesystem::path& path,
                          const common::parser::ParsedMessage& message) {
  using common::json::append_string;
  std::string line = "{\"path\":";
  append_string(line, path.string());
  line += ",\"id\":";
  append_string(line, message.id);
  line += ",\"role\":";
  append_string(line, message.role);
  line += ",\"timestamp_ms\":" + std::to_string(message.timestamp_ms);
  line += ",\"byte_start\":" + std::to_string(message.byte_start);
  line += ",\"byte_end\":" + std::to_string(message.byte_end);
  line += ",\"text\":";
  append_string(line, message.text);
  line += "}\n";
  out << line;
}

// Streams one file through a reader-mode parser in 64 KiB chunks, projecting the records of each
// chunk as they come, so a file of any size is never held whole.
template <typename Formats>
FileReport inspect_file(const std::filesystem::path& path, common::parser::SourceKind source,
                        bool print_messages, std::ostream& out) {
  using namespace common::parser;
  FileReport report;
  auto input = FileByteReader::open(path.string());
  if (!input) {
    report.result = input.error().message();
    return report;
  }
  BasicSourceChatParser<Formats> parser(source, ParseMode::reader);
  auto take = [&](const BasicParsedChat<Formats>& chat) -> bool {
    report.records += chat.size();
    auto messages = chat.into_search_messages();
    if (!messages) {
      report.result = messages.error().message();
      return false;
    }
    report.messages += messages->size();
    if (print_messages) {
      for (const auto& message : *messages) write_message(out, path, message);
    }
    return true;
  };
  std::string buffer(64 << 10, '\0');
  for (;;) {
    auto n = (*input)->read(buffer.data(), buffer.size());
    if (!n) {
      report.result = n.error().message();
      return report;
    }
    if (*n == 0) break;
    report.bytes += *n;
    auto pushed = parser.push(std::string_view(buffer.data(), *n));
    if (!pushed) {
      report.result = pushed.error().message();
      return report;
    }
    if (!take(parser.take_records())) return report;
  }
  auto rest = parser.finish();
  if (!rest) {
    report.result = rest.error().message();
    return report;
  }
  take(*rest);
  return report;
}

inline void write_report(std::ostream& out, const std::filesystem::path& path, common::parser::SourceKind source,
                         const FileReport& report) {
  using common::json::append_string;
  std::string line = "{\"path\":";
  append_string(line, path.string());
  line += ",\"source\":";
  append_string(line, common::parser::to_string(source));
  line += ",\"result\":";
  append_string(line, report.result);
  line += ",\"bytes\":" + std::to_string(report.bytes);
  line += ",\"records\":" + std::to_string(report.records);
  line += ",\"messages\":" + std::to_string(report.messages);
  line += "}\n";
  out << line;
}

// Reads the command line; a usage error is its message.
inline Result<InspectOptions> parse_options(const std::vector<std::string_view>& args) {
  InspectOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return options;
    } else if (arg == "--messages") {
      options.messages = true;
    } else if (arg == "--source" || arg.starts_with("--source=")) {
      std::string_view value;
      if (arg == "--source") {
        if (++i == args.size()) return fail("--source needs a value");
        value = args[i];
      } else {
        value = arg.substr(9);
      }
      auto source = common::parser::parse_source_kind(value);
      if (!source) return fail(source.error().message());
      options.source = *source;
    } else if (arg == "--") {
      for (++i; i < args.size(); ++i) options.paths.emplace_back(args[i]);
    } else if (arg.starts_with("-")) {
      return fail("unknown option " + std::string(arg));
    } else {
      options.paths.emplace_back(arg);
    }
  }
  if (options.paths.empty()) return fail("no chat file given");
  if (!options.source) {
    for (const auto& path : options.paths) {
      if (!guess_source(path)) return fail("cannot tell the source of " + path + "; pass --source");
    }
  }
  return options;
}

// The whole program: 0 when every file parsed (or help was asked for), 1 when one failed, 2 on bad usage.
template <typename Formats>
int run_chat_inspect(const std::vector<std::string_view>& args, std::ostream& out, std::ostream& err) {
  auto options = parse_options(args);
  if (!options) {
    err << "chat-inspect: " << options.error().message() << "\n" << kUsage;
    return 2;
  }
  if (options->help) {
    out << kUsage;
    return 0;
  }
  int status = 0;
  for (const auto& argument : options->paths) {
    const common::parser::SourceKind source = options->source ? *options->source : *guess_source(argument);
    for (const auto& file : chat_files(argument)) {
      const FileReport report = inspect_file<Formats>(file, source, options->messages, out);
      write_report(out, file, source, report);
      if (!report.ok()) status = 1;
    }
  }
  out.flush();
  return status;
}

}  // namespace norvane::tools
