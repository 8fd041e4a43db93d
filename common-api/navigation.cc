#include "common-api/navigation.h"

namespace norvane::common_api {
namespace {

void sort_keys(common::json::Value& value) {
  if (common::json::Object* object = value.if_object()) {
    object->sort();
    for (auto& member : *object) sort_keys(member.value);
  } else if (value.is_array()) {
    for (auto& item : value.as_array()) sort_keys(item);
  }
}

template <typename R>
common::json::Value sorted_value(const R& record) {
  common::json::Value value = codec::write(record);
  sort_keys(value);
  return value;
}

}  // namespace

common::json::Value to_json_value(const HistoryReadResponse& response) { return sorted_value(response); }
common::json::Value to_json_value(const HistoryChild& child) { return sorted_value(child); }
common::json::Value to_json_value(const HistoryMatch& match) { return sorted_value(match); }

}  // namespace norvane::common_api
