#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/codec/codec.h"
#include "common/codex/token_usage.h"

// What a "token_count" event reports after a model response: the conversation's token counters
// and the account's rate limits. All four records are closed.
namespace norvane::common::codex {

struct TokenCountInfo {
  TokenUsage total_token_usage;
  TokenUsage last_token_usage;
  std::uint64_t model_context_window = 0;
  friend bool operator==(const TokenCountInfo&, const TokenCountInfo&) = default;
};
constexpr auto codec_schema(codec::Type<TokenCountInfo>) {
  using R = TokenCountInfo;
  return codec::record<R>("struct TokenCountInfo", codec::closed,
                          codec::required("total_token_usage", &R::total_token_usage),
                          codec::required("last_token_usage", &R::last_token_usage),
                          codec::required("model_context_window", &R::model_context_window));
}

// One usage window of a limit.
struct RateLimitWindow {
  // Always written as floating point, so an integer in the line fails the round trip.
  double used_percent = 0;
  std::uint64_t window_minutes = 0;
  std::int64_t resets_at = 0;
  friend bool operator==(const RateLimitWindow&, const RateLimitWindow&) = default;
};
constexpr auto codec_schema(codec::Type<RateLimitWindow>) {
  using R = RateLimitWindow;
  return codec::record<R>("struct RateLimitWindow", codec::closed, codec::required("used_percent", &R::used_percent),
                          codec::required("window_minutes", &R::window_minutes),
                          codec::required("resets_at", &R::resets_at));
}

struct RateLimitCredits {
  bool has_credits = false;
  bool unlimited = false;
  std::optional<std::string> balance;
  friend bool operator==(const RateLimitCredits&, const RateLimitCredits&) = default;
};
constexpr auto codec_schema(codec::Type<RateLimitCredits>) {
  using R = RateLimitCredits;
  return codec::record<R>("struct RateLimitCredits", codec::closed, codec::required("has_credits", &R::has_credits),
                          codec::required("unlimited", &R::unlimited), codec::null_when_none("balance", &R::balance));
}

// Every key reads absent as none, but all except "spend_control_reached" are written null when
// none, so a line must carry them to survive the round trip.
struct RateLimits {
  std::optional<std::string> limit_id;
  std::optional<std::string> limit_name;
  std::optional<RateLimitWindow> primary;
  std::optional<RateLimitWindow> secondary;
  std::optional<RateLimitCredits> credits;
  // Held unchanged; its form is not modelled.
  std::optional<json::Value> individual_limit;
  codec::ThreeState<bool> spend_control_reached;
  std::optional<std::string> plan_type;
  std::optional<std::string> rate_limit_reached_type;
  friend bool operator==(const RateLimits&, const RateLimits&) = default;
};
constexpr auto codec_schema(codec::Type<RateLimits>) {
  using R = RateLimits;
  using codec::null_when_none;
  return codec::record<R>("struct RateLimits", codec::closed, null_when_none("limit_id", &R::limit_id),
                          null_when_none("limit_name", &R::limit_name), null_when_none("primary", &R::primary),
                          null_when_none("secondary", &R::secondary), null_when_none("credits", &R::credits),
                          null_when_none("individual_limit", &R::individual_limit),
                          codec::three_states("spend_control_reached", &R::spend_control_reached),
                          null_when_none("plan_type", &R::plan_type),
                          null_when_none("rate_limit_reached_type", &R::rate_limit_reached_type));
}

}  // namespace norvane::common::codex
