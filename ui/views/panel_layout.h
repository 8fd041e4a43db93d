#pragma once

#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>

#include "ui/views/plain_label.h"
#include "ui/views/toast_view.h"

namespace norvane::ui {

class AppModel;
class QuitButton;

// The fixed frame around every page: header (back or badge, title, settings), the scrolling
// content, the footer with the account row and the quit button, and the toast above the footer.
// The widgets persist; each page change only hands the frame new values.
//
// The keyboard focus stays on a named control of what is shown: Tab goes down the screen
// (header, page, footer; a line left to right), a control that takes the focus is scrolled into
// view and kept there while the page is laid out again, and when the focused control goes away
// (its page changed, or it was hidden or disabled) the focus goes back to it once it returns, else
// to the page's first control.
class PanelLayout : public QWidget {
 public:
  using Action = std::function<void()>;
  PanelLayout(AppModel& model, QWidget* parent = nullptr);
  ~PanelLayout() override;

  // The page shown in the frame; `content` becomes the frame's child. A changed `scroll_reset_id`
  // scrolls back to the top; the same one keeps the scroll position.
  void set_page(const QString& title, Action back, const QString& scroll_reset_id, QWidget* content);
  // Closes the window or panel that shows the frame; Escape runs it when there is no back action.
  void set_dismiss(Action dismiss) { dismiss_ = std::move(dismiss); }

  QScrollArea* scroll_area() const { return scroll_; }
  // The parent of the pages: a page made inside it never changes parent when it is shown.
  QWidget* page_holder() const { return page_holder_; }
  ElidedLabel* title_label() const { return title_; }
  QToolButton* back_button() const { return back_button_; }
  QToolButton* settings_button() const { return settings_button_; }
  QToolButton* account_row() const { return account_row_; }
  // The toast's text while one is shown, else empty.
  QString toast_text() const;
  // One toast tick at the model's current time; the timer calls it every quarter second.
  void tick_toast();
  // The controls Tab reaches, in the order it reaches them: down the screen.
  QWidgetList tab_stops() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void refresh();
  void paint();
  void place_toast();
  void focus_changed(QWidget* old, QWidget* now);
  void settle_focus();
  void schedule(void (PanelLayout::*step)(), bool& pending);
  void show_focus();

  AppModel& model_;
  Action back_;
  Action dismiss_;
  QString scroll_reset_id_;
  bool has_page_ = false;
  QWidget* header_;
  QWidget* badge_;
  ElidedLabel* title_;
  QToolButton* back_button_;
  QToolButton* settings_button_;
  QScrollArea* scroll_;
  QWidget* page_holder_;
  QWidget* content_ = nullptr;
  QWidget* footer_;
  QToolButton* account_row_;
  PlainLabel* account_title_;
  PlainLabel* account_detail_;
  QuitButton* quit_;
  ToastView* toast_;
  QTimer toast_timer_;
  // The control that lost the focus by going away, and the control the focus went to instead:
  // while the focus rests there, it returns to the first once that is usable again.
  QPointer<QWidget> displaced_;
  QPointer<QWidget> stand_in_;
  // Where Qt moved the focus when it was displaced; a control given the focus since is kept.
  QPointer<QWidget> guess_;
  // The focused control last scrolled into view: it is kept there while the page is laid out
  // again, until the user scrolls.
  QPointer<QWidget> followed_;
  bool settle_pending_ = false;
  bool show_pending_ = false;
};

}  // namespace norvane::ui
