#include "common-api/tests/record_refusal.h"

namespace norvane::common_api::testing {
namespace {

TEST_P(RecordRefuses, WithTheReadersMessage) {
  const Refusal& r = GetParam();
  auto status = r.read(r.text);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), r.message);
}

}  // namespace
}  // namespace norvane::common_api::testing
