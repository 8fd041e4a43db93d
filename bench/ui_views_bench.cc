// The chats page against the snapshots it must keep up with: from a snapshot's arrival to the
// page rebuilt and painted, with 20 search hits of 64 KiB (at most 50 ms) and with 20 plain
// chats (at most 16 ms, one frame); and one keystroke in the search field with the heavy hits
// shown, to its `chat_page` line written and the field repainted (median at most 5 ms, p95 at
// most 10 ms). Runs offscreen; build it in release.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <boost/json.hpp>

#include "bench/ui_snapshot_lines.h"
#include "ui/model/app_model.h"
#include "ui/views/chat_list.h"
#include "ui/views/chats_page.h"
#include "ui/views/panel.h"
#include "ui/views/style_root.h"

namespace {

namespace bj = boost::json;
using namespace norvane::ui;
using norvane::bench::ui_lines::line;

// Two snapshots that differ in their request id and their hits' ids, so that each arrival is a
// new answer whose rows must be rebuilt.
std::pair<AppSnapshot, AppSnapshot> pair_of(std::size_t hits, std::size_t hit_bytes, const char* query) {
  bj::object o = bj::parse(line(hits, hit_bytes)).as_object();
  o["chat_page"].as_object()["query"] = query;
  o["session"] = bj::parse(R"({"status":"signed_out"})");
  auto first = decode_snapshot(bj::serialize(o));
  o["chat_page"].as_object()["request_id"] = 8;
  for (bj::value& hit : o["search_results"].as_array()) hit.as_object()["id"] = "again-" + std::string(hit.at("id").as_string());
  auto second = decode_snapshot(bj::serialize(o));
  return {std::move(*first), std::move(*second)};
}

// The panel on the chats page, as the tray shows it, writing its actions into a pipe.
struct Scene {
  int pipe_fds[2]{-1, -1};
  SnapshotSource source;
  AppModel model{[this](const UiAction& action) {
                   const std::string text = action.encode() + '\n';
                   [[maybe_unused]] ssize_t n = ::write(pipe_fds[1], text.data(), text.size());
                 },
                 AppBuild{"bench", "bench"}, &source};
  Panel* panel = nullptr;
  std::unique_ptr<AppStyleRoot> root;

  Scene() {
    [[maybe_unused]] int ok = ::pipe2(pipe_fds, O_NONBLOCK);
    root = std::make_unique<AppStyleRoot>(model, [this](QWidget* parent) { return panel = new Panel(model, false, parent); });
  }
  ~Scene() {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
  }
  void drain() {
    char buffer[4096];
    while (::read(pipe_fds[0], buffer, sizeof buffer) > 0) {
    }
  }
  void arrive(const AppSnapshot& snapshot) {
    source.make_adapter().publish(snapshot);
    panel->refresh();
    root->repaint();
  }
};

void BM_SnapshotToPaintedPage(benchmark::State& state, std::size_t hits, std::size_t hit_bytes, const char* query) {
  const auto [first, second] = pair_of(hits, hit_bytes, query);
  Scene scene;
  scene.model.set_page(Page::chats);
  if (*query) scene.model.update_chat_search(query);
  scene.root->show();
  scene.arrive(first);
  bool flip = false;
  for (auto _ : state) {
    scene.arrive(flip ? first : second);
    flip = !flip;
  }
  scene.drain();
}

void BM_Keystroke(benchmark::State& state) {
  const auto [first, second] = pair_of(20, 64 * 1024, "index");
  Scene scene;
  scene.model.set_page(Page::chats);
  scene.model.update_chat_search("index");
  scene.root->show();
  scene.arrive(first);
  auto* page = dynamic_cast<ChatsPage*>(scene.panel->current_view());
  ChatSearchField* field = page->search_field();
  field->setFocus();
  int keys = 0;
  for (auto _ : state) {
    QTest::keyClick(field, (keys++ % 2) ? Qt::Key_Backspace : Qt::Key_X);
    field->repaint();
  }
  scene.drain();
}

BENCHMARK_CAPTURE(BM_SnapshotToPaintedPage, heavy_hits, 20, 64 * 1024, "index")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SnapshotToPaintedPage, plain_chats, 0, 0, "")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond)->Repetitions(20)->ComputeStatistics("p95", [](const std::vector<double>& v) {
  std::vector<double> sorted = v;
  std::sort(sorted.begin(), sorted.end());
  return sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
});

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication application(qt_argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
