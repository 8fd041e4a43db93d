#include "ui/views/status_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/model/tests/model_harness.h"
#include "ui/views/turbo.h"
#include "ui/views/tests/views_harness.h"

namespace norvane::ui {
namespace {

using testing::Harness;

constexpr const char* kMetrics = R"("metrics":{"checked":40,"changing":0,"new_messages":3,"errors":2)";

StatusLine line(const std::string& json) {
  auto decoded = decode_snapshot(testing::snapshot_line([&](boost::json::object& o) { o["local"] = boost::json::parse(json); }));
  EXPECT_TRUE(decoded.ok());
  return decoded->local;
}

struct Shown {
  std::vector<StatusAction> performed;
  int errors_viewed = 0;
  std::vector<bool> turbo;
  StatusDetails details{{[this](const StatusAction& a) { performed.push_back(a); }, [this] { ++errors_viewed; },
                         [this](bool on) { turbo.push_back(on); }}};
};

TEST(TurboPresentation, RoundsHalvesAwayAndClampsWhatCannotBeRounded) {
  struct Case {
    double cpu;
    const char* text;
  };
  const Case cases[] = {
      {12.5, "13% CPU"},
      {37.5, "38% CPU"},
      {0.4, "0% CPU"},
      {-2.5, "-3% CPU"},
      {std::nan(""), "0% CPU"},
      {std::numeric_limits<double>::infinity(), "9223372036854774784% CPU"},
      {-1e300, "-9223372036854774784% CPU"},
  };
  for (const Case& c : cases) EXPECT_EQ(turbo_presentation({true, c.cpu, 0}).cpu, c.text) << c.cpu;
  EXPECT_EQ(turbo_presentation({true, 0, std::numeric_limits<std::uint64_t>::max()}).memory,
            turbo_presentation({true, 0, std::uint64_t(std::numeric_limits<std::int64_t>::max())}).memory);
  EXPECT_EQ(turbo_presentation({true, 0, 1288490189}).memory, "1.2 GB RAM");
}

TEST(StatusDetails, FailedIndexShowsTriangleActionAndViewErrorInTheErrorsRow) {
  Harness h;
  Shown s;
  const AppStatus status = app_status::Local{line(std::string(R"({"kind":"local_index_failed",)") + kMetrics +
                                                 R"(},"error":"boom"})")};
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive", status, std::nullopt, std::nullopt, false));
  EXPECT_EQ(s.details.indicator(), "attention");
  ASSERT_NE(s.details.action_button(), nullptr);
  EXPECT_EQ(s.details.action_button()->text(), "View Details");
  const auto buttons = s.details.view_error_buttons();
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_NE(buttons[0]->parentWidget(), s.details.section());  // inside the grid, not after it
  buttons[0]->click();
  EXPECT_EQ(s.errors_viewed, 1);
  EXPECT_EQ(s.details.turbo_switch(), nullptr);
}

TEST(StatusDetails, ErrorWithoutMetricsShowsOneViewErrorAndTheAction) {
  Harness h;
  Shown s;
  const AppStatus status = app_status::Local{line(R"({"kind":"search_service_stopped","error":"boom"})")};
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive", status, std::nullopt, std::nullopt, false));
  EXPECT_EQ(s.details.view_error_buttons().size(), 1u);
  ASSERT_NE(s.details.action_button(), nullptr);
  EXPECT_EQ(s.details.action_button()->text(), "Restart");
  s.details.action_button()->click();
  ASSERT_EQ(s.performed.size(), 1u);
  EXPECT_EQ(s.performed[0].kind, StatusAction::Kind::restart_search_service);
}

TEST(StatusDetails, TurboSwitchAndLoadWhileLocalIndexingWorks) {
  Harness h;
  Shown s;
  const AppStatus working = app_status::Local{line(std::string(R"({"kind":"local_indexing",)") + kMetrics + "}}")};
  const TurboPresentation load{"13% CPU", "1 GB RAM"};
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive", working, load, false, true));
  EXPECT_EQ(s.details.indicator(), "working");
  ASSERT_NE(s.details.turbo_switch(), nullptr);
  EXPECT_EQ(s.details.turbo_load(), nullptr);
  s.details.turbo_switch()->click();
  EXPECT_EQ(s.turbo, std::vector<bool>{true});
  TurboSwitch* shown = s.details.turbo_switch();
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive", working, load, true, true));
  EXPECT_EQ(s.details.turbo_switch(), shown);  // the same switch, so it can slide
  EXPECT_NE(s.details.turbo_load(), nullptr);

  // A service status never shows Turbo, nor does an idle local one; the metrics stay.
  s.details.set(status_details_data(h.model, "ONLINE COPIES", "cloud",
                                    app_status::Service{line(std::string(R"({"kind":"local_indexing",)") + kMetrics + "}}")},
                                    load, true, true));
  EXPECT_EQ(s.details.turbo_switch(), nullptr);
  EXPECT_EQ(s.details.turbo_load(), nullptr);
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive",
                                    app_status::Local{line(std::string(R"({"kind":"local_index_complete",)") + kMetrics + "}}")},
                                    load, true, true));
  EXPECT_EQ(s.details.turbo_switch(), nullptr);
  EXPECT_EQ(s.details.indicator(), "");
  EXPECT_FALSE(s.details.section()->findChildren<QGridLayout*>().isEmpty());
}

TEST(StatusDetails, ProgressBarOnlyWithATotal) {
  Harness h;
  Shown s;
  auto with_progress = [&](int completed, int total) {
    return app_status::Local{line(R"({"kind":"local_indexing","metrics":{"progress":{"completed":)" +
                                  std::to_string(completed) + R"(,"total":)" + std::to_string(total) +
                                  R"(},"checked":0,"changing":0,"new_messages":0,"errors":0}})")};
  };
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive", with_progress(12, 40), std::nullopt,
                                    std::nullopt, false));
  ASSERT_NE(s.details.progress_bar(), nullptr);
  EXPECT_EQ(s.details.progress_bar()->accessibleName(), "12 of 40 chats checked");
  s.details.set(status_details_data(h.model, "ON THIS MAC", "internaldrive", with_progress(0, 0), std::nullopt,
                                    std::nullopt, false));
  EXPECT_EQ(s.details.progress_bar(), nullptr);
}

TEST(StatusSection, LargeTextGrowsTitleAndDetailButNotTheCaption) {
  StatusSection section;
  section.set("ON THIS MAC", "internaldrive", "Title", "Detail", false);
  EXPECT_EQ(section.findChildren<PlainLabel*>()[1]->font().pixelSize(), 16);
  section.set("ON THIS MAC", "internaldrive", "Title", "Detail", true);
  auto labels = section.findChildren<PlainLabel*>();
  EXPECT_EQ(labels[0]->font().pixelSize(), 10);
  EXPECT_EQ(labels[1]->font().pixelSize(), 19);
  EXPECT_EQ(labels[2]->font().pixelSize(), 15);
}

}  // namespace
}  // namespace norvane::ui
