#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/codec/separate_codec.h"
#include "common/codec/value_codecs.h"
#include "common/json/value.h"

// Attachments that remind the agent of limits, budgets, dates and goals, and tips. None is read
// beyond being kept.
namespace norvane::common::claude {

// The value of "tip" of a context-tip attachment.
struct ClaudeCodeContextTip {
  std::string tip;
  std::string feature_id;  // "featureId"
  std::string action;
};

// These kinds of ClaudeCodeAttachment, named as its members (ClaudeCodeAttachment::BudgetUsd).
// Members in the writer's key order.
struct ClaudeCodeReminderAttachments {
  struct TotalTokensReminder {
    std::string text;
  };
  // Amounts keep the number kind of the line: 5 stays an integer, 5.0 a float. They need not add up.
  struct BudgetUsd {
    codec::Number used;
    codec::Number total;
    codec::Number remaining;
  };
  struct TaskReminder {
    std::vector<json::Value> content;  // any values, null included
    std::uint64_t item_count = 0;      // need not be the number of items
  };
  struct DateChange {
    std::string new_date;  // as text; never parsed
  };
  struct MaxTurnsReached {
    std::uint64_t max_turns = 0;
    std::uint64_t turn_count = 0;
  };
  struct ContextTip {
    ClaudeCodeContextTip tip;
  };
  struct GoalStatus {
    bool met = false;
    std::optional<bool> sentinel;
    std::string condition;
    std::optional<std::string> reason;
    std::optional<std::uint64_t> iterations;
    std::optional<std::uint64_t> duration_ms;
    std::optional<std::uint64_t> tokens;
  };
};

}  // namespace norvane::common::claude

namespace norvane::common::codec {
// The tables live in reminder_attachments.cc.
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::TotalTokensReminder>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::TotalTokensReminder> {};
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::BudgetUsd>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::BudgetUsd> {};
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::TaskReminder>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::TaskReminder> {};
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::DateChange>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::DateChange> {};
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::MaxTurnsReached>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::MaxTurnsReached> {};
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::ContextTip>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::ContextTip> {};
template <>
struct Codec<claude::ClaudeCodeReminderAttachments::GoalStatus>
    : SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::GoalStatus> {};

extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::TotalTokensReminder>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::BudgetUsd>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::TaskReminder>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::DateChange>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::MaxTurnsReached>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::ContextTip>;
extern template struct SeparateEntryCodec<claude::ClaudeCodeReminderAttachments::GoalStatus>;
}  // namespace norvane::common::codec
