#pragma once

#include <string>
#include <string_view>

#include "common/codec/codec.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/result.h"

// The program's own records as JSON text: read with every key kept in document order, so that a
// repeated key is refused, and written compactly with keys in table order.
namespace norvane::common_api {

template <typename T>
Result<T> read_json_text(std::string_view text) {
  auto value = common::json::read(text, common::json::kOwnRecord);
  if (!value.ok()) return Unexpected(std::move(value).error());
  return common::codec::read<T>(*value);
}

template <typename T>
std::string write_json_text(const T& record) {
  return common::json::to_string(common::codec::write(record));
}

}  // namespace norvane::common_api
