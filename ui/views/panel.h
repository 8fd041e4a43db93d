#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <optional>

#include "ui/model/app_model.h"

namespace norvane::ui {

class LifecycleGate;
class PanelLayout;

enum class LibraryScope { chats, projects };

// A page's view inside the panel frame. It is built the first time its page shows, kept while
// the panel lives, and re-filled from the model whenever the model changes while it shows.
class PanelPage : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void refresh() = 0;
};

// Turns the model's navigation state into one page inside the lifecycle gate and the panel
// frame, and holds the view state several pages share.
class Panel : public QWidget {
  Q_OBJECT

 public:
  using Action = std::function<void()>;
  using Content = std::function<PanelPage*(Panel& panel)>;

  Panel(AppModel& model, bool show_status_details, QWidget* parent = nullptr);
  // A panel whose title, back action and content are the given ones on every page.
  Panel(AppModel& model, const QString& title, Action back, Content content, QWidget* parent = nullptr);

  AppModel& model() const { return model_; }
  LifecycleGate* gate() const { return gate_; }
  PanelLayout* frame() const { return frame_; }
  void set_dismiss(Action dismiss);

  // Shared view state, never stored or sent.
  bool show_status_details() const { return show_status_details_; }
  void set_show_status_details(bool shown);
  int status_horizontal_padding() const { return 12; }
  int status_vertical_padding() const { return show_status_details_ ? 12 : 2; }
  const std::map<QString, double>& overview_heights() const { return overview_heights_; }
  // The newest height of each section counts.
  void report_overview_heights(const std::map<QString, double>& heights);
  LibraryScope library_scope() const { return library_scope_; }
  void set_library_scope(LibraryScope scope);
  // The height of the frame's visible content area.
  int viewport_height() const;

  QString title() const;
  Action back() const;
  QString scroll_reset_id() const;
  // The view of `page` if it has been built.
  PanelPage* page_view(Page page) const { return pages_[static_cast<std::size_t>(page)]; }
  PanelPage* current_view() const { return current_; }

  // Re-fills the frame and the current page now; model changes ask for it on the next turn of
  // the event loop, so a burst of changes costs one rebuild.
  void refresh();

 signals:
  void viewStateChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  void schedule_refresh();

  AppModel& model_;
  std::optional<QString> custom_title_;
  std::optional<Action> custom_back_;
  Content custom_content_;
  bool show_status_details_ = false;
  std::map<QString, double> overview_heights_;
  LibraryScope library_scope_ = LibraryScope::chats;
  std::int64_t last_reset_id_ = 0;
  bool refresh_pending_ = false;
  LifecycleGate* gate_ = nullptr;
  PanelLayout* frame_ = nullptr;
  std::array<PanelPage*, 7> pages_{};
  PanelPage* custom_view_ = nullptr;
  PanelPage* current_ = nullptr;
};

// The view of each page; defined in panel_pages.cc, the one place that names every page.
PanelPage* build_page_view(Page page, Panel& panel, QWidget* parent);

}  // namespace norvane::ui
