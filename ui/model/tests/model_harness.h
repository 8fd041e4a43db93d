/*
 * Gives each test a model whose sent actions are encoded into lines, and a source the test
 * publishes into through a fresh subscription; take() returns the recorded lines and empties them.
 */
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/model/app_model.h"
#include "ui/records/tests/snapshot_fixture.h"

namespace norvane::ui::testing {

using Edit = std::function<void(boost::json::object&)>;
using Lines = std::vector<std::string>;

// A model over a source the test publishes into, with every sent line recorded.
struct Harness {
  Lines lines;
  SnapshotSource source;
  // Declared after lines and source, so both already exist when this initializer captures them.
  AppModel model{[this](const UiAction& a) { lines.push_back(a.encode()); }, AppBuild{"1.0", "abc"}, &source};

  explicit Harness(const Edit& edit = {}) { publish(edit); }
  explicit Harness(AppSnapshot s) { source.make_adapter().publish(std::move(s)); }
  void publish(const Edit& edit) { source.make_adapter().publish(snapshot(edit)); }
  void publish_initial() { source.make_adapter().publish(AppSnapshot::initial()); }
  Lines take() { return std::exchange(lines, {}); }
};

}  // namespace norvane::ui::testing
