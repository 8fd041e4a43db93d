#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common-api/online_records.h"
#include "common/json/reader.h"
#include "common/json/value.h"

namespace norvane::desktop::testing {

// Text read as the program reads its own records: document order, repeated keys kept.
inline common::json::Value parse(std::string_view text) {
  auto value = common::json::read(text, common::json::kOwnRecord);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : common::json::Value();
}

// A chat id from a test's own text, which must be valid.
inline common_api::ChatId chat_id(std::string_view text) {
  auto id = common_api::ChatId::from_str(text);
  EXPECT_TRUE(id.ok()) << text;
  return id.ok() ? std::move(id).value() : common_api::ChatId();
}

inline common_api::ChatRef chat_ref(common_api::SourceKind source, std::string_view id) {
  return common_api::ChatRef{source, chat_id(id)};
}

template <typename T>
std::string json_of(const T& record) {
  std::string out;
  if constexpr (requires { append_json(out, record).ok(); }) {
    EXPECT_TRUE(append_json(out, record).ok());
  } else {
    append_json(out, record);
  }
  return out;
}

}  // namespace norvane::desktop::testing
