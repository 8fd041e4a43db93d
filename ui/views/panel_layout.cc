#include "ui/views/panel_layout.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/model/app_model.h"
#include "ui/views/accessible_text.h"
#include "ui/views/brand.h"
#include "ui/views/focus_ring.h"
#include "ui/views/view_kit.h"
#include "ui/views/quit_button.h"
#include "ui/views/scroll_area_accessible.h"
#include "ui/views/symbols.h"

namespace norvane::ui {
namespace {

constexpr int kWidth = 420;
constexpr int kToastBottom = 74;

QFont sized(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font;
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

QToolButton* glyph_button(const QString& tip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setFixedSize(24, 24);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  return button;
}

// A control the focus may go to now, by Tab or from the frame itself.
bool usable(const QWidget* widget) {
  return widget != nullptr && widget->isVisible() && widget->isEnabled() && widget->focusProxy() == nullptr &&
         (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// A control that can no longer hold the focus. One that is only no Tab stop any more has not gone:
// Qt takes the Tab stop from a segment of an exclusive group when an arrow key picks another.
bool gone(const QWidget* widget) { return !widget->isVisible() || !widget->isEnabled(); }

// `widgets` down the screen, a line at a time, each line left to right. A control starts a new line
// when its top is below the middle of the line's first control: two names beside each other
// whose tops differ by a pixel are one line.
QWidgetList in_reading_order(QWidgetList widgets) {
  if (widgets.isEmpty()) return widgets;
  QWidget* top = widgets.front()->window();
  auto box = [top](const QWidget* widget) { return QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()); };
  std::stable_sort(widgets.begin(), widgets.end(), [&](const QWidget* a, const QWidget* b) {
    const QRect ab = box(a);
    const QRect bb = box(b);
    return ab.y() != bb.y() ? ab.y() < bb.y() : ab.x() < bb.x();
  });
  QWidgetList ordered;
  qsizetype line_start = 0;
  int line_middle = 0;
  auto close_line = [&] {
    std::stable_sort(ordered.begin() + line_start, ordered.end(),
                     [&](const QWidget* a, const QWidget* b) { return box(a).x() < box(b).x(); });
  };
  for (QWidget* widget : widgets) {
    const QRect rect = box(widget);
    if (ordered.isEmpty() || rect.y() > line_middle) {
      close_line();
      line_start = ordered.size();
      line_middle = rect.y() + rect.height() / 2;
    }
    ordered << widget;
  }
  close_line();
  return ordered;
}

void fill(QWidget* widget, const QColor& color) {
  widget->setAutoFillBackground(true);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
}

}  // namespace

PanelLayout::PanelLayout(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  header_ = new QWidget(this);
  auto* header_row = new QHBoxLayout(header_);
  header_row->setContentsMargins(16, 10, 16, 10);
  header_row->setSpacing(8);
  back_button_ = glyph_button(QStringLiteral("Back"), header_);
  connect(back_button_, &QToolButton::clicked, this, [this] {
    if (back_) back_();
  });
  badge_ = new VellicaneBadge(header_);
  badge_->setFixedSize(16, 16);
  title_ = new ElidedLabel(Qt::ElideRight, header_);
  title_->setFont(sized(14, QFont::DemiBold));
  settings_button_ = glyph_button(QStringLiteral("Settings"), header_);
  connect(settings_button_, &QToolButton::clicked, this, [this] { model_.set_page(Page::settings); });
  header_row->addWidget(back_button_);
  header_row->addWidget(badge_);
  header_row->addWidget(title_, 1);
  header_row->addWidget(settings_button_);
  column->addWidget(header_);
  column->addWidget(kit::divider(this));

  install_scroll_area_accessibility();
  install_focus_ring();
  scroll_ = new QScrollArea(this);
  // The area is no control of its own: Tab goes to the controls inside it.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  page_holder_ = new QWidget(scroll_);
  // The page is exactly as wide as the viewport, with or without the vertical scroll bar: a
  // widget that cannot shrink (a long project name on a button, say) gets squeezed instead of
  // widening the page past the viewport, where the horizontal scroll bar is off.
  page_holder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  auto* page_column = new QVBoxLayout(page_holder_);
  page_column->setContentsMargins(panel_metrics::content_padding, panel_metrics::content_padding,
                                  panel_metrics::content_padding, panel_metrics::content_padding);
  page_column->setSpacing(panel_metrics::section_spacing);
  page_column->addStretch();
  scroll_->setWidget(page_holder_);
  page_holder_->installEventFilter(this);
  scroll_->viewport()->installEventFilter(this);
  // The user scrolled: the focused control is no longer held in view.
  connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { followed_ = nullptr; });
  column->addWidget(scroll_, 1);
  column->addWidget(kit::divider(this));

  footer_ = new QWidget(this);
  footer_->setFixedHeight(panel_metrics::footer_height);
  auto* footer_row = new QHBoxLayout(footer_);
  footer_row->setContentsMargins(16, 12, 16, 12);
  footer_row->setSpacing(12);
  account_row_ = new QToolButton(footer_);
  account_row_->setAutoRaise(true);
  account_row_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  auto* account_layout = new QHBoxLayout(account_row_);
  account_layout->setContentsMargins(0, 0, 0, 0);
  account_layout->setSpacing(10);
  auto* person = new PlainLabel(account_row_);
  person->setPixmap(symbols::icon(QStringLiteral("person.crop.circle.fill"), 26, palette().color(QPalette::PlaceholderText)).pixmap(26, 26));
  account_layout->addWidget(person);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  account_title_ = new PlainLabel(account_row_);
  account_title_->setFont(sized(12, QFont::Medium));
  account_detail_ = new PlainLabel(account_row_);
  account_detail_->setFont(sized(10));
  account_detail_->setForegroundRole(QPalette::PlaceholderText);
  texts->addWidget(account_title_);
  texts->addWidget(account_detail_);
  account_layout->addLayout(texts, 1);
  account_layout->addSpacing(4);
  auto* chevron = new PlainLabel(account_row_);
  chevron->setPixmap(symbols::icon(QStringLiteral("chevron.right"), 9, palette().color(QPalette::PlaceholderText)).pixmap(9, 9));
  account_layout->addWidget(chevron);
  // Labels pass their clicks through, so the whole row reacts.
  for (QWidget* child : {static_cast<QWidget*>(person), static_cast<QWidget*>(account_title_),
                         static_cast<QWidget*>(account_detail_), static_cast<QWidget*>(chevron)}) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  connect(account_row_, &QToolButton::clicked, this, [this] { model_.set_page(Page::settings); });
  footer_row->addWidget(account_row_, 1);
  footer_row->addWidget(kit::divider(footer_, Qt::Vertical));
  quit_ = new QuitButton(model_, footer_);
  footer_row->addWidget(quit_);
  column->addWidget(footer_);

  toast_ = new ToastView(this);
  toast_->hide();
  toast_timer_.setInterval(250);
  connect(&toast_timer_, &QTimer::timeout, this, &PanelLayout::tick_toast);

  for (auto signal : {&AppModel::snapshotChanged, &AppModel::pageChanged, &AppModel::selectionChanged}) {
    connect(&model_, signal, this, &PanelLayout::refresh);
  }
  connect(qApp, &QApplication::focusChanged, this, &PanelLayout::focus_changed);
  paint();
  refresh();
}

// The children go after this body has run, and the focus moves as they go; by then this is no
// longer a PanelLayout to be told.
PanelLayout::~PanelLayout() { disconnect(qApp, nullptr, this, nullptr); }

void PanelLayout::set_page(const QString& title, Action back, const QString& scroll_reset_id, QWidget* content) {
  back_ = std::move(back);
  title_->set_full_text(title);
  set_data_tooltip(title_, title);
  if (content != content_) {
    // A control of the page left behind is not waited for.
    displaced_ = nullptr;
    stand_in_ = nullptr;
    auto* page_column = static_cast<QVBoxLayout*>(page_holder_->layout());
    if (content_) content_->hide();
    content_ = content;
    if (content_) {
      if (page_column->indexOf(content_) < 0) page_column->insertWidget(0, content_);
      content_->show();
    }
  }
  if (has_page_ && scroll_reset_id != scroll_reset_id_) {
    scroll_->verticalScrollBar()->setValue(0);
    // A control of the page that kept the focus (Next, after paging) stays in view.
    schedule(&PanelLayout::show_focus, show_pending_);
  }
  scroll_reset_id_ = scroll_reset_id;
  has_page_ = true;
  refresh();
  if (displaced_ && stand_in_ && window()->focusWidget() == stand_in_ && usable(displaced_)) {
    displaced_->setFocus(Qt::OtherFocusReason);
    displaced_ = nullptr;
    stand_in_ = nullptr;
  }
}

QWidgetList PanelLayout::tab_stops() const {
  // Qt's own order is the order the widgets were made in: rows made on a later snapshot would
  // come after the footer, and a page's controls made first before its rows.
  QWidgetList header, content, footer;
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (!usable(widget)) continue;
    if (header_->isAncestorOf(widget)) header << widget;
    else if (page_holder_->isAncestorOf(widget)) content << widget;
    else if (footer_->isAncestorOf(widget)) footer << widget;
  }
  for (QWidgetList* part : {&header, &content, &footer}) *part = in_reading_order(*part);
  return header + content + footer;
}

bool PanelLayout::focusNextPrevChild(bool next) {
  const QWidgetList stops = tab_stops();
  if (stops.isEmpty()) return QWidget::focusNextPrevChild(next);
  const qsizetype at = stops.indexOf(window()->focusWidget());
  const qsizetype count = stops.size();
  const qsizetype to = at < 0 ? (next ? 0 : count - 1) : (at + (next ? 1 : count - 1)) % count;
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void PanelLayout::focus_changed(QWidget* old, QWidget* now) {
  // The focused control went away (its page changed, or it was hidden or disabled): Qt moved the
  // focus on to the next control or to none. Settled once the change is whole.
  if (old != nullptr && isAncestorOf(old) && gone(old) && (now == nullptr || isAncestorOf(now))) {
    displaced_ = old;
    stand_in_ = nullptr;
    guess_ = now;
    schedule(&PanelLayout::settle_focus, settle_pending_);
  }
  if (now != nullptr && page_holder_->isAncestorOf(now)) schedule(&PanelLayout::show_focus, show_pending_);
}

void PanelLayout::settle_focus() {
  settle_pending_ = false;
  QWidget* focus = window()->focusWidget();
  // The focus went outside the frame meanwhile (a sheet over the page): it is where it should be.
  if (focus != nullptr && !isAncestorOf(focus)) {
    displaced_ = nullptr;
    return;
  }
  if (usable(displaced_)) {
    displaced_->setFocus(Qt::OtherFocusReason);
    displaced_ = nullptr;
    return;
  }
  // A view handed the focus on itself (the toggle shown in place of the focused one).
  if (usable(focus) && focus != guess_) {
    displaced_ = nullptr;
    return;
  }
  // The page's first control: its back button, else the first control down the screen.
  QWidget* target = usable(back_button_) ? back_button_ : nullptr;
  if (target == nullptr) {
    const QWidgetList stops = tab_stops();
    if (!stops.isEmpty()) target = stops.front();
  }
  if (target == nullptr) return;
  target->setFocus(Qt::OtherFocusReason);
  stand_in_ = target;
}

void PanelLayout::show_focus() {
  show_pending_ = false;
  QWidget* focus = window()->focusWidget();
  if (focus == nullptr || !page_holder_->isAncestorOf(focus) || !focus->isVisible()) return;
  // Measured where the page is now laid out, not where it was before the change that moved it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  scroll_->ensureWidgetVisible(focus);
  followed_ = focus;
}

bool PanelLayout::eventFilter(QObject* watched, QEvent* event) {
  // The page grew or shrank around the focused control (a loaded page's rows in place of its
  // placeholders, say): the control is brought back into view.
  if (event->type() == QEvent::Resize && (watched == page_holder_ || watched == scroll_->viewport()) && followed_ &&
      followed_ == window()->focusWidget()) {
    schedule(&PanelLayout::show_focus, show_pending_);
  }
  return QWidget::eventFilter(watched, event);
}

void PanelLayout::schedule(void (PanelLayout::*step)(), bool& pending) {
  if (pending) return;
  pending = true;
  QTimer::singleShot(0, this, step);
}

void PanelLayout::refresh() {
  const bool has_back = static_cast<bool>(back_);
  back_button_->setVisible(has_back);
  badge_->setVisible(!has_back);
  settings_button_->setVisible(!has_back);
  setFixedSize(kWidth, static_cast<int>(model_.panel_height()));
  account_row_->setEnabled(model_.lifecycle() == Lifecycle::regular);
  const bool cloud = model_.state().upload_all();
  account_row_->setToolTip(cloud ? QStringLiteral("Cloud backup settings") : QStringLiteral("Privacy settings"));
  set_accessible_name(account_row_, cloud ? QStringLiteral("Cloud backup settings") : QStringLiteral("Local privacy settings"));
  account_title_->setText(QString::fromStdString(model_.account_title()));
  account_detail_->setText(QString::fromStdString(model_.account_detail()));
}

void PanelLayout::paint() {
  const Scheme scheme = current_scheme();
  fill(header_, brand::header(scheme));
  QPalette palette = header_->palette();
  palette.setColor(QPalette::WindowText, brand::header_text(scheme));
  palette.setColor(QPalette::ButtonText, brand::header_text(scheme));
  header_->setPalette(palette);
  back_button_->setIcon(symbols::icon(QStringLiteral("chevron.left"), 16, brand::header_text(scheme)));
  settings_button_->setIcon(symbols::icon(QStringLiteral("gearshape"), 16, brand::header_text(scheme)));
  fill(scroll_->viewport(), brand::canvas(scheme));
  fill(page_holder_, brand::canvas(scheme));
  fill(footer_, brand::surface(scheme));
}

QString PanelLayout::toast_text() const { return toast_->isVisibleTo(this) ? toast_->message() : QString(); }

void PanelLayout::tick_toast() {
  const auto message = model_.toast();
  if (!message) {
    toast_->hide();
    return;
  }
  toast_->set_message(QString::fromStdString(message->text));
  place_toast();
  toast_->show();
  toast_->raise();
}

void PanelLayout::place_toast() {
  toast_->move((width() - toast_->width()) / 2, height() - kToastBottom - toast_->height());
}

void PanelLayout::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
  if (back_) back_();
  else if (dismiss_) dismiss_();
}

bool PanelLayout::event(QEvent* event) {
  if (event->type() == QEvent::ApplicationPaletteChange) paint();
  return QWidget::event(event);
}

void PanelLayout::showEvent(QShowEvent* event) {
  // The toast only needs its clock while someone can see it.
  tick_toast();
  toast_timer_.start();
  QWidget::showEvent(event);
}

void PanelLayout::hideEvent(QHideEvent* event) {
  toast_timer_.stop();
  QWidget::hideEvent(event);
}

void PanelLayout::resizeEvent(QResizeEvent* event) {
  place_toast();
  QWidget::resizeEvent(event);
}

}  // namespace norvane::ui
