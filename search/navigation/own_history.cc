#include "search/navigation/own_history.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "common/json/reader.h"
#include "search/navigation/history_read.h"
#include "search/navigation/own_calls.h"
#include "search/quickwit_client.h"
#include "search/search_query.h"

namespace norvane::search::navigation {

namespace {

constexpr std::uint64_t kCandidatePage = 200;

// "{user}/sources/{source}/chats/{chat id}/": the part of a revision key every revision shares.
std::string_view chat_prefix(std::string_view raw_object_key) {
  const std::size_t slash = raw_object_key.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : raw_object_key.substr(0, slash + 1);
}

// Every record that makes an own call names the tool in its indexed text right after "tool" (a
// call's "tool: {name}", a thread item's "tool":"{name}") or "name", behind any of our prefixes,
// which the engine's tokens read as "norvane" or "mcp norvane".
const std::string& naming_query() {
  static const std::string query = [] {
    std::string names;
    for (std::string_view key : {"tool", "name"}) {
      for (std::string_view prefix : {"", "norvane ", "mcp norvane "}) {
        for (std::string_view tool : own_tools()) {
          if (!names.empty()) names += " OR ";
          names += "text:\"";
          names += key;
          names += ' ';
          names += prefix;
          names += tool;
          names += '"';
        }
      }
    }
    return names;
  }();
  return query;
}

// Finds the records of the chats under `prefixes` that name one of our tools.
boost::asio::awaitable<Result<void, NavigationError>> find_candidates(const TranscriptStore& store,
                                                                      const std::vector<std::string>& prefixes,
                                                                      HidingScan& scan) {
  using Out = Result<void, NavigationError>;
  std::string chats;
  for (const std::string& prefix : prefixes) {
    if (!chats.empty()) chats += " OR ";
    chats += prefix_query("raw_object_key", prefix);
    scan.chats[prefix].emplace();
  }
  const std::string query = "(" + chats + ") AND (" + naming_query() + ")";
  for (std::uint64_t offset = 0;;) {
    auto found = co_await store.quickwit().search_if_index_exists(user_index_id(store.user_id()), query,
                                                                   kCandidatePage, offset);
    if (!found) co_return Out(Unexpected(NavigationError(std::move(found).error())));
    if (!found->has_value() || (*found)->hits.empty()) co_return Out();
    for (QuickwitDocument& document : (*found)->hits) {
      auto chat = scan.chats.find(chat_prefix(document.raw_object_key));
      if (chat != scan.chats.end() && chat->second) chat->second->candidates.push_back(std::move(document));
    }
    offset += (*found)->hits.size();
    if (offset >= (*found)->num_hits) co_return Out();
  }
}

// Reads the chat's candidates into its calls while the budget lasts. A candidate that no longer
// reads back as indexed (the chat was rewritten since) makes no call of the chat as it is now.
boost::asio::awaitable<void> read_calls(const TranscriptStore& store, common::parser::SourceKind source,
                                        HidingScan::ChatCalls& chat, std::uint64_t& budget) {
  std::set<std::pair<std::uint64_t, std::uint64_t>> read;  // the chunks of one record share its range
  std::vector<QuickwitDocument> candidates = std::move(chat.candidates);
  chat.candidates.clear();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const QuickwitDocument& document = candidates[i];
    if (!read.emplace(document.raw_byte_start, document.raw_byte_end).second) continue;
    const std::uint64_t length = record_length(document);
    if (budget < length) {
      // Left for a later hit of the page, should it find the budget still enough.
      chat.candidates.assign(std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(i)),
                             std::make_move_iterator(candidates.end()));
      co_return;
    }
    budget -= length;
    auto bytes = co_await record(store, document);
    if (!bytes || !validate_record(store.user_id(), source, document, *bytes)) continue;
    auto parsed = common::json::read(*bytes);
    if (!parsed) continue;
    CallIds ids;
    calls(*parsed, ids);
    for (const std::string& id : ids) {
      auto [at, added] = chat.calls.emplace(id, document.raw_byte_start);
      if (!added) at->second = std::min(at->second, document.raw_byte_start);
    }
  }
}

}  // namespace

HidingScan::HidingScan(std::span<const QuickwitDocument> page) {
  for (const QuickwitDocument& hit : page) {
    const std::string_view prefix = chat_prefix(hit.raw_object_key);
    if (!prefix.empty()) chats.try_emplace(std::string(prefix));
  }
}

boost::asio::awaitable<Result<bool, NavigationError>> is_history(const TranscriptStore& store,
                                                                 common::parser::SourceKind source,
                                                                 const QuickwitDocument& hit, HidingScan& scan) {
  using Out = Result<bool, NavigationError>;
  const std::uint64_t length = record_length(hit);
  if (scan.budget < length) co_return false;
  scan.budget -= length;
  auto bytes = co_await record(store, hit);
  if (!bytes) {
    if (bytes.error().is_revision_unavailable()) co_return false;
    co_return Out(Unexpected(std::move(bytes).error()));
  }
  if (auto valid = validate_record(store.user_id(), source, hit, *bytes); !valid) {
    co_return Out(Unexpected(NavigationError(valid.error())));
  }
  auto parsed = common::json::read(*bytes);
  if (!parsed) co_return Out(Unexpected(NavigationError(std::move(parsed).error())));
  CallIds seen;
  if (calls(*parsed, seen)) co_return true;
  const std::vector<std::string> answered = result_ids(*parsed);
  if (answered.empty()) co_return false;

  // The calls these results answer lie earlier in the same chat, in this or an earlier revision.
  const std::string prefix(chat_prefix(hit.raw_object_key));
  if (prefix.empty()) co_return false;
  auto chat = scan.chats.find(prefix);
  if (chat == scan.chats.end() || !chat->second) {
    // This chat, with every chat of the page not looked up yet, in one search.
    std::vector<std::string> prefixes{prefix};
    for (const auto& [other, known] : scan.chats) {
      if (!known && other != prefix) prefixes.push_back(other);
    }
    auto found = co_await find_candidates(store, prefixes, scan);
    if (!found) co_return Out(Unexpected(std::move(found).error()));
    chat = scan.chats.find(prefix);
  }
  HidingScan::ChatCalls& calls_of_chat = *chat->second;
  if (!calls_of_chat.candidates.empty()) co_await read_calls(store, source, calls_of_chat, scan.budget);
  co_return std::any_of(answered.begin(), answered.end(), [&](const std::string& id) {
    auto call = calls_of_chat.calls.find(id);
    return call != calls_of_chat.calls.end() && call->second < hit.raw_byte_start;
  });
}

}  // namespace norvane::search::navigation
