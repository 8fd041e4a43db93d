/*
 * Holds a thread goal record and its JSON schema, both defined in this header.
 */
#pragma once

#include <cstdint>
#include <string>

#include "common/codec/codec.h"

namespace norvane::common::codex {

// A thread's goal after a change. Closed, with camelCase keys unlike its neighbours.
struct ThreadGoal {
  std::string thread_id;
  std::string objective;
  std::string status;
  std::uint64_t tokens_used = 0;
  std::uint64_t time_used_seconds = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  friend bool operator==(const ThreadGoal&, const ThreadGoal&) = default;
};
constexpr auto codec_schema(codec::Type<ThreadGoal>) {
  using R = ThreadGoal;
  using codec::required;
  // Each key is the camelCase form of a snake_case field, for example "timeUsedSeconds" for
  // time_used_seconds. All seven are required.
  return codec::record<R>("struct ThreadGoal", codec::closed, required("threadId", &R::thread_id),
                          required("objective", &R::objective), required("status", &R::status),
                          required("tokensUsed", &R::tokens_used), required("timeUsedSeconds", &R::time_used_seconds),
                          required("createdAt", &R::created_at), required("updatedAt", &R::updated_at));
}

}  // namespace norvane::common::codex
