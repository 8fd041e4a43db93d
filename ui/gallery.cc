// ui-gallery: renders every panel page for the fixture snapshots, in the light and the dark
// appearance, to PNG files, so the views can be looked at without the service.
//   ui-gallery <fixture folder> <output folder>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStyle>
#include <QPalette>
#include <boost/json.hpp>
#include <cstdio>
#include <functional>

#include "ui/model/app_model.h"
#include "ui/views/brand.h"
#include "ui/views/panel.h"
#include "ui/views/style_root.h"

namespace {

using namespace norvane::ui;
namespace bj = boost::json;

struct Shot {
  const char* name;
  std::function<void(bj::object&)> edit;        // on the fixture's snapshot
  std::function<void(AppModel&, Panel&)> setup;  // navigation before the picture
};

QPalette palette_of(Scheme scheme) {
  if (scheme == Scheme::light) return QApplication::style()->standardPalette();
  QPalette dark;
  for (auto [role, color] : {std::pair{QPalette::Window, QColor(30, 30, 30)}, {QPalette::WindowText, QColor(230, 230, 230)},
                             {QPalette::Base, QColor(22, 22, 22)}, {QPalette::Text, QColor(230, 230, 230)},
                             {QPalette::Button, QColor(45, 45, 45)}, {QPalette::ButtonText, QColor(230, 230, 230)},
                             {QPalette::PlaceholderText, QColor(150, 150, 150)}}) {
    dark.setColor(role, color);
  }
  return dark;
}

// Signed in with the online backup, so every cleanup face can show.
void sign_in_with_backup(bj::object& o) {
  o["session"] = bj::parse(R"({"status":"signed_in","account":"ada@example.com","backup":"cloud"})");
}

Shot cleanup_shot(const char* name, const char* state, bool confirmation = false) {
  return {name,
          [state](bj::object& o) {
            sign_in_with_backup(o);
            o["cleanup"] = bj::parse(state);
            o["cleanup_chats"] = o["chats"];
          },
          [confirmation](AppModel& m, Panel&) {
            m.set_page(Page::cleanup);
            if (confirmation) m.set_confirmation(true);
          }};
}

// A full page of chats, so the overview has more than it can show.
void fill_chat_page(bj::object& o) {
  bj::array chats = o["chats"].as_array();
  const bj::array originals = chats;
  for (std::size_t i = 0; chats.size() < 20; ++i) {
    bj::object copy = originals[i % originals.size()].as_object();
    copy["id"] = "codex/copy-" + std::to_string(i);
    copy["title"] = "Earlier chat " + std::to_string(i + 1);
    copy.erase("subagent");
    chats.push_back(std::move(copy));
  }
  o["chats"] = std::move(chats);
  o["catalog_total"] = 48;
  o["chat_page"].as_object()["total"] = 48;
}

const std::vector<Shot>& shots() {
  static const std::vector<Shot> all{
      {"overview", {}, {}},
      {"chats", {}, [](AppModel& m, Panel&) { m.set_page(Page::chats); }},
      {"chats-search",
       [](bj::object& o) { o["chat_page"].as_object()["query"] = "build"; },
       [](AppModel& m, Panel&) {
         m.set_page(Page::chats);
         m.update_chat_search("build");
       }},
      {"chats-loading",
       [](bj::object& o) { o["chat_page"].as_object()["loading"] = true; },
       [](AppModel& m, Panel&) { m.set_page(Page::chats); }},
      {"projects", {}, [](AppModel& m, Panel& p) {
         m.set_page(Page::chats);
         p.set_library_scope(LibraryScope::projects);
       }},
      {"project", {}, [](AppModel& m, Panel&) { m.show_project("github:octo/tool"); }},
      {"detail", {}, [](AppModel& m, Panel&) {
         if (m.state().selected_chat) m.show(*m.state().selected_chat);
       }},
      {"error", {}, [](AppModel& m, Panel&) { m.set_page(Page::error); }},
      {"overview-full", fill_chat_page, {}},
      {"overview-full-expanded",
       [](bj::object& o) {
         fill_chat_page(o);
         sign_in_with_backup(o);
       },
       [](AppModel&, Panel& p) { p.set_show_status_details(true); }},
      {"overview-expanded",
       [](bj::object& o) {
         sign_in_with_backup(o);
         o["local"] = bj::parse(R"({"kind":"local_indexing","metrics":{"progress":{"completed":12,"total":40},"checked":12,"changing":1,"new_messages":30,"errors":0}})");
         o["turbo"] = bj::parse(R"({"enabled":true,"cpu_percent":37.5,"memory_bytes":1288490189})");
       },
       [](AppModel&, Panel& p) { p.set_show_status_details(true); }},
      {"overview-failed-expanded",
       [](bj::object& o) {
         o["local"] = bj::parse(R"({"kind":"local_index_failed","metrics":{"checked":40,"changing":0,"new_messages":0,"errors":3},"error":"/home/ada/.claude/projects/-home-ada-app/5d1c7e38-0000-4000-8000-00000000b0b0.jsonl: line 1: invalid Claude Code schema: unknown variant `summary`"})");
       },
       [](AppModel&, Panel& p) { p.set_show_status_details(true); }},
      {"settings", {}, [](AppModel& m, Panel&) { m.set_page(Page::settings); }},
      {"settings-cloud",
       [](bj::object& o) {
         sign_in_with_backup(o);
         o["updater"] = bj::parse(R"({"available":true,"request_id":1,"completed_id":1})");
       },
       [](AppModel& m, Panel&) { m.set_page(Page::settings); }},
      cleanup_shot("cleanup-checking", R"({"kind":"checking"})"),
      cleanup_shot("cleanup-removing", R"({"kind":"removing","files":12500,"bytes":1288490189})"),
      cleanup_shot("cleanup-nothing", R"({"kind":"ready","files":0,"bytes":0})"),
      cleanup_shot("cleanup-review", R"({"kind":"ready","files":1234,"bytes":12300000})"),
      cleanup_shot("cleanup-confirmation", R"({"kind":"ready","files":1234,"bytes":12300000})", true),
      cleanup_shot("cleanup-completed", R"({"kind":"completed","files":1234,"bytes":12300000})"),
      cleanup_shot("cleanup-failed", R"({"kind":"failed","error":"The online copies could not be verified.\nTry again later."})"),
  };
  return all;
}

bool render(const QString& name, const bj::object& fixture, const Shot& shot, Scheme scheme, const QDir& out) {
  bj::object edited = fixture;
  if (shot.edit) shot.edit(edited);
  auto snapshot = decode_snapshot(bj::serialize(edited));
  if (!snapshot) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(name), snapshot.error().chain().c_str());
    return false;
  }
  QApplication::setPalette(palette_of(scheme));
  SnapshotSource source;
  AppModel model([](const UiAction&) {}, AppBuild{"Development build", "gallery"}, &source);
  source.make_adapter().publish(std::move(*snapshot));
  Panel* panel = nullptr;
  AppStyleRoot root(model, [&](QWidget* parent) { return panel = new Panel(model, false, parent); });
  if (shot.setup) shot.setup(model, *panel);
  panel->refresh();
  root.adjustSize();
  root.show();
  // Showing lays the panel out, which measures the page and refreshes it again on a later turn.
  for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
  const QString file = out.filePath(QStringLiteral("%1-%2-%3.png").arg(name, QString::fromUtf8(shot.name),
                                                                          scheme == Scheme::dark ? "dark" : "light"));
  return root.grab().save(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fputs("usage: ui-gallery <fixture folder> <output folder>\n", stderr);
    return 64;
  }
  const QDir fixtures(QString::fromLocal8Bit(argv[1]));
  QDir out(QString::fromLocal8Bit(argv[2]));
  if (!out.mkpath(QStringLiteral("."))) return 1;
  const QStringList entries = fixtures.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
  if (entries.isEmpty()) {
    std::fprintf(stderr, "no fixture snapshots in %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (const QString& entry : entries) {
    QFile file(fixtures.filePath(entry));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    boost::system::error_code error;
    bj::value fixture = bj::parse(file.readAll().toStdString(), error);
    if (error || !fixture.is_object()) {
      std::fprintf(stderr, "%s: not a snapshot object\n", qPrintable(entry));
      return 1;
    }
    const QString name = QFileInfo(entry).completeBaseName();
    for (Scheme scheme : {Scheme::light, Scheme::dark}) {
      for (const Shot& shot : shots()) ok &= render(name, fixture.as_object(), shot, scheme, out);
    }
  }
  return ok ? 0 : 1;
}
