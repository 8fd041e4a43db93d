/*
 * Builds the largest ordinary worker snapshot for benchmarks, starting from the initial snapshot.
 * make_entry derives every field of a chat entry from its index, and full_snapshot uses it both
 * for the chat page (indices 0 to 19) and for the search hits (100 to 119), so no hit shares an id
 * with a listed chat.
 */
#pragma once

#include <cstdint>
#include <string>

#include "desktop-common/store/app_snapshot.h"

// The largest snapshot the worker sends: a page of 20 chats, 20 search results and 100
// notifications, each of ordinary size.
namespace norvane::bench {

using namespace norvane::desktop;
namespace common_api = norvane::common_api;

inline ChatEntry make_entry(int i) {
  ChatEntry entry;
  entry.id = "codex/chat-" + std::to_string(i);
  entry.title = "A chat about topic " + std::to_string(i) + " with a title of ordinary length";
  entry.project = GithubProject{"user", "repo"};
  entry.revision = GitRevision{"main", std::string(40, 'a')};
  entry.local = true;
  entry.project_path = "/home/me/work/repo";
  entry.observation = FileObservation{static_cast<std::uint64_t>(i), 1700000000, 0};
  // The dereference assumes chat-N is accepted by ChatId::from_str.
  entry.chat_ref =
      common_api::ChatRef{common_api::SourceKind::codex, *common_api::ChatId::from_str("chat-" + std::to_string(i))};
  entry.file_path = "/home/me/.codex/sessions/2025/chat-" + std::to_string(i) + ".jsonl";
  return entry;
}

inline AppSnapshot full_snapshot() {
  AppSnapshot snapshot = AppSnapshot::initial();
  snapshot.lifecycle = Lifecycle::regular;
  for (int i = 0; i < 20; ++i) {
    snapshot.chats.push_back(make_entry(i));
    snapshot.search_results.push_back(ChatSearchResult{"message-" + std::to_string(i), make_entry(100 + i),
                                                       "assistant", "2026-01-02T03:04:05.678+00:00",
                                                       std::string(300, 'x') + " a found passage"});
  }
  // Notification ids run from 1 to 100, all with the same failure kind and timestamp.
  for (std::uint64_t i = 0; i < 100; ++i) {
    push_notification(snapshot.notifications,
                      Notification{i + 1, NotificationKind::action_failed("Norvane is busy. Try this action again."),
                                   1700000000.25});
  }
  return snapshot;
}

}  // namespace norvane::bench
