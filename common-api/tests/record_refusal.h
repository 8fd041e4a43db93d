#pragma once

// A table of texts that a record reader must refuse, each with the reader's exact message. The
// parameterised test lives in record_refusal_test.cc; each record family instantiates it with
// its own rows.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "common-api/json_text.h"
#include "common/result.h"

namespace norvane::common_api::testing {

struct Refusal {
  std::string name;
  std::function<Result<void>(std::string_view)> read;
  std::string text;
  std::string message;
};

inline void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Reads the text as an `R`, keeping only whether that worked.
template <typename R>
std::function<Result<void>(std::string_view)> reader() {
  return [](std::string_view text) -> Result<void> {
    auto record = read_json_text<R>(text);
    if (!record.ok()) return Unexpected(record.error());
    return {};
  };
}

class RecordRefuses : public ::testing::TestWithParam<Refusal> {};

}  // namespace norvane::common_api::testing
