// Every record received from the online service or an agent refuses an undeclared, a missing and
// a repeated key, each with its own message.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "common-api/navigation.h"
#include "common-api/online_records.h"
#include "common/json/reader.h"

namespace norvane::common_api {
namespace {

namespace json = common::json;

struct Received {
  std::string name;
  std::function<Result<void>(const json::Value&)> read;
  std::string valid;     // a valid object, its first key required
  std::string expected;  // the declared keys as the unknown-field message lists them
};

void PrintTo(const Received& r, std::ostream* os) { *os << r.name; }

template <typename R>
std::function<Result<void>(const json::Value&)> reader() {
  return [](const json::Value& value) -> Result<void> {
    auto record = common::codec::read<R>(value);
    if (!record.ok()) return Unexpected(record.error());
    return {};
  };
}

std::string message_of(const Result<void>& status) { return status.ok() ? "read" : status.error().message(); }

class ReceivedRecordKeys : public ::testing::TestWithParam<Received> {
 protected:
  json::Object valid() const { return json::read(GetParam().valid, json::kOwnRecord)->as_object(); }
};

TEST_P(ReceivedRecordKeys, ReadsTheValidObject) { EXPECT_EQ(message_of(GetParam().read(json::Value(valid()))), "read"); }

TEST_P(ReceivedRecordKeys, RefusesAnUndeclaredKey) {
  json::Object object = valid();
  object.push_back("zz", 1);
  EXPECT_EQ(message_of(GetParam().read(json::Value(object))), "unknown field `zz`, expected " + GetParam().expected);
}

TEST_P(ReceivedRecordKeys, RefusesAMissingKey) {
  json::Object object = valid();
  std::string first = object[0].key;
  object.erase(first);
  EXPECT_EQ(message_of(GetParam().read(json::Value(object))), "missing field `" + first + "`");
}

TEST_P(ReceivedRecordKeys, RefusesARepeatedKey) {
  json::Object object = valid();
  object.push_back(object[0].key, object[0].value);
  EXPECT_EQ(message_of(GetParam().read(json::Value(object))), "duplicate field `" + object[0].key + "`");
}

const std::string kMessage = R"({"message_id":"msg_)" + std::string(64, 'c') +
                             R"(","source":"codex","chat_id":"c","role":"user","timestamp":"2026-01-02T03:04:05Z","text":"t"})";

INSTANTIATE_TEST_SUITE_P(
    Table, ReceivedRecordKeys,
    ::testing::Values(
        Received{"ChatRef", reader<ChatRef>(), R"({"source":"codex","chat_id":"c"})", "`source` or `chat_id`"},
        Received{"CreateUploadResponse", reader<CreateUploadResponse>(),
                 R"({"object_key":"k","method":"PUT","upload_url":"u"})",
                 "one of `object_key`, `method`, `upload_url`"},
        Received{"SearchMessage", reader<SearchMessage>(), kMessage,
                 "one of `message_id`, `source`, `chat_id`, `role`, `timestamp`, `text`, `parent_chat_id`, "
                 "`agent_path`, `agent_nickname`"},
        Received{"SearchMessagesResponse", reader<SearchMessagesResponse>(), R"({"messages":[]})", "`messages`"},
        Received{"AuthConfigResponse", reader<AuthConfigResponse>(), R"({"workos_client_id":"c"})",
                 "`workos_client_id`"},
        Received{"HistoryReadRequest", reader<HistoryReadRequest>(), R"({"path":"/codex/c"})",
                 "one of `path`, `view`, `cursor`, `before`, `after`"},
        Received{"HistoryReadResponse", reader<HistoryReadResponse>(), R"({"truncated":false})",
                 "one of `value`, `text`, `children`, `truncated`, `next_cursor`"},
        Received{"HistoryChild", reader<HistoryChild>(), R"({"path":"/p","type":"null"})", "`path` or `type`"},
        Received{"HistoryMatch", reader<HistoryMatch>(), R"({"path":"/p","excerpt":"e","truncated":true})",
                 "one of `path`, `excerpt`, `truncated`"},
        Received{"HistoryNote", reader<HistoryNote>(), R"({"path":"/p","note":"n"})", "`path` or `note`"},
        Received{"HistorySearchResponse", reader<HistorySearchResponse>(), R"({"results":[],"scan_complete":true})",
                 "one of `results`, `next_cursor`, `scan_complete`, `notes`"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace norvane::common_api
