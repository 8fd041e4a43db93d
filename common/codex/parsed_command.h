/*
 * Models one parsed part of a command run by a CommandExecution thread item as a variant of four
 * records, picked by the "type" key. Each record has its own open table and every kind requires
 * "cmd". The path and query of Search and ListFiles may be none, and Unknown holds the command
 * text alone.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "common/codec/codec.h"

// One part of the parsed form of a command that a `CommandExecution` thread item ran.
namespace norvane::common::codex {

namespace parsed_command {

struct Read {
  std::string cmd;
  std::string name;
  std::string path;
  friend bool operator==(const Read&, const Read&) = default;
};
constexpr auto codec_schema(codec::Type<Read>) {
  // Read is the only kind that requires name and path as well as cmd; a line missing either fails
  // to read.
  return codec::record<Read>("struct variant ParsedCommand::Read", codec::open, codec::required("cmd", &Read::cmd),
                             codec::required("name", &Read::name), codec::required("path", &Read::path));
}

struct Search {
  std::string cmd;
  std::optional<std::string> path;
  std::optional<std::string> query;
  friend bool operator==(const Search&, const Search&) = default;
};
constexpr auto codec_schema(codec::Type<Search>) {
  // path and query may each be none and go through null_when_none, as ListFiles's path does.
  return codec::record<Search>("struct variant ParsedCommand::Search", codec::open,
                               codec::required("cmd", &Search::cmd), codec::null_when_none("path", &Search::path),
                               codec::null_when_none("query", &Search::query));
}

struct ListFiles {
  std::string cmd;
  std::optional<std::string> path;
  friend bool operator==(const ListFiles&, const ListFiles&) = default;
};
constexpr auto codec_schema(codec::Type<ListFiles>) {
  return codec::record<ListFiles>("struct variant ParsedCommand::ListFiles", codec::open,
                                  codec::required("cmd", &ListFiles::cmd),
                                  codec::null_when_none("path", &ListFiles::path));
}

struct Unknown {
  std::string cmd;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
constexpr auto codec_schema(codec::Type<Unknown>) {
  return codec::record<Unknown>("struct variant ParsedCommand::Unknown", codec::open,
                                codec::required("cmd", &Unknown::cmd));
}

}  // namespace parsed_command

struct ParsedCommand
    : std::variant<parsed_command::Read, parsed_command::Search, parsed_command::ListFiles, parsed_command::Unknown> {
  using variant::variant;
  using Read = parsed_command::Read;
  using Search = parsed_command::Search;
  using ListFiles = parsed_command::ListFiles;
  using Unknown = parsed_command::Unknown;
};
constexpr auto codec_schema(codec::Type<ParsedCommand>) {
  // Tags follow the alternative order, so "list_files" selects ListFiles, the third type; when
  // adding a kind, keep both lists in step.
  return codec::tagged<ParsedCommand>("ParsedCommand", "type", {"read", "search", "list_files", "unknown"});
}

}  // namespace norvane::common::codex
