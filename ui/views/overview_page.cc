#include "ui/views/overview_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/model/app_model.h"
#include "ui/records/formatting.h"
#include "ui/views/agent_connections.h"
#include "ui/views/chat_list.h"
#include "ui/views/collapsible_section.h"
#include "ui/views/empty_state.h"
#include "ui/views/history_mode_section.h"
#include "ui/views/lifecycle_gate.h"
#include "ui/views/page_controls.h"
#include "ui/views/page_failure_view.h"
#include "ui/views/rounded_panel.h"
#include "ui/views/status_section.h"
#include "ui/views/symbol_view.h"
#include "ui/views/turbo.h"
#include "ui/views/view_kit.h"

namespace norvane::ui {
namespace {

constexpr int kListSpacing = 8;
constexpr int kRowMinHeight = 36;

struct CleanupCopy {
  QString title;
  QString detail;
};

CleanupCopy cleanup_copy(const CleanupState& state) {
  const QString size = QString::fromStdString(state.formatted_size());
  const QString files = QString::fromStdString(format_count(state.files()));
  using Kind = CleanupState::Kind;
  switch (state.kind()) {
    case Kind::removing: return {"Freeing " + size, "Removing " + files + " local chat files."};
    case Kind::ready: return {"Free " + size, files + " local chat files"};
    case Kind::completed: return {"Freed " + size, "Removed " + files + " local chat files."};
    case Kind::failed: return {QStringLiteral("Couldn’t free space"), QStringLiteral("Open for details.")};
    case Kind::checking:
      return {QStringLiteral("Checking local chat files"), QStringLiteral("Finding backed-up chats to review.")};
    case Kind::idle:
      return {QStringLiteral("Free space from backed-up chats"), QStringLiteral("Keep recent chats on this computer.")};
  }
  return {};
}

}  // namespace

namespace overview_fit {

double available(double viewport_height, const std::map<QString, double>& heights, int status_vertical_padding) {
  double sum = 0;
  for (const auto& [name, height] : heights) sum += height;
  const double result = viewport_height - 2 * panel_metrics::content_padding - 2 * panel_metrics::section_spacing - sum -
                        2 * status_vertical_padding - kListSpacing;
  return std::max(result, 0.0);
}

std::int64_t fit(double available) {
  return static_cast<std::int64_t>((available + kListSpacing) / (kRowMinHeight + kListSpacing));
}

std::int64_t loading_rows(std::int64_t fit, std::int64_t page_size) {
  return std::min(std::max<std::int64_t>(fit, 1), std::max<std::int64_t>(page_size, 1));
}

std::int64_t chat_rows(std::int64_t fit, std::int64_t chats) { return std::min(chats, fit); }

}  // namespace overview_fit

OverviewPage::OverviewPage(Panel& panel, QWidget* parent) : PanelPage(parent), panel_(panel), model_(panel.model()) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(panel_metrics::section_spacing);

  auto* block1 = new QVBoxLayout;
  block1->setSpacing(8);
  mode_ = new CompactHistoryModeSection(model_, this);
  block1->addWidget(mode_);

  status_frame_ = new RoundedPanel(8, [] { return brand::status_fill(current_scheme()); }, this);
  status_frame_->setToolTip(QStringLiteral("Show status details"));
  auto* frame_column = new QVBoxLayout(status_frame_);
  auto* header = new QWidget;
  auto* header_row = new QHBoxLayout(header);
  header_row->setContentsMargins(0, 0, 0, 0);
  header_row->setSpacing(8);
  indicator_holder_ = new QWidget(header);
  auto* indicator_row = new QHBoxLayout(indicator_holder_);
  indicator_row->setContentsMargins(0, 0, 0, 0);
  header_row->addWidget(indicator_holder_);
  // A title longer than the strip ends in "…" rather than being cut under the button.
  status_title_ = new ElidedLabel(Qt::ElideRight, header);
  status_title_->set_font_size(13, QFont::Medium);
  status_title_->set_tone(Tone::primary);
  status_title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  header_row->addWidget(status_title_, 1);
  bolt_ = new TurboBolt(header);
  header_row->addWidget(bolt_);
  status_action_ = kit::prominent_button(QString(), nullptr);
  connect(status_action_, &QPushButton::clicked, this, [this] {
    const std::vector<AppStatus> statuses = model_.statuses();
    if (auto action = status_rendering::properties(status_rendering::selected(statuses)).action) {
      model_.perform(*action);
    }
  });

  auto* details = new QWidget;
  auto* details_column = new QVBoxLayout(details);
  details_column->setContentsMargins(0, 12, 0, 0);
  details_column->setSpacing(16);
  const StatusDetails::Calls calls{[this](const StatusAction& a) { model_.perform(a); },
                                   [this] { model_.show_error(model_.state().local); },
                                   [this](bool on) { model_.set_turbo_indexing(on); }};
  local_ = new StatusDetails(calls, details);
  details_column->addWidget(local_);
  service_divider_ = kit::divider(details);
  details_column->addWidget(service_divider_);
  service_ = new StatusDetails({calls.perform, [this] { model_.show_error(model_.state().upload); }, {}}, details);
  details_column->addWidget(service_);
  cleanup_divider_ = kit::divider(details);
  details_column->addWidget(cleanup_divider_);
  cleanup_ = new StatusSection(details);
  cleanup_spinner_ = new Spinner(cleanup_);
  cleanup_spinner_->setAccessibleName(QString());
  cleanup_->leading()->addWidget(cleanup_spinner_);
  cleanup_button_ = kit::prominent_button(QString(), cleanup_);
  connect(cleanup_button_, &QPushButton::clicked, this, [this] { model_.open_cleanup(); });
  cleanup_->trailing()->addWidget(cleanup_button_);
  details_column->addWidget(cleanup_);
  agents_divider_ = kit::divider(details);
  details_column->addWidget(agents_divider_);
  agents_ = new QWidget(details);
  auto* agents_column = new QVBoxLayout(agents_);
  agents_column->setContentsMargins(0, 0, 0, 0);
  agents_column->setSpacing(8);
  agents_column->addWidget(kit::caption(QStringLiteral("AGENT CONNECTIONS"), kit::foreground(Tone::secondary), agents_));
  agents_column->addWidget(new McpConnectionsCard(model_, agents_));
  details_column->addWidget(agents_);

  section_ = new CollapsibleSection(
      QStringLiteral("Status"), [this] { return panel_.show_status_details(); },
      [this](bool shown) { panel_.set_show_status_details(shown); }, header, status_action_, details, status_frame_);
  frame_column->addWidget(section_);
  block1->addWidget(status_frame_);
  shine_ = new TurboShine(status_frame_);
  status_frame_->installEventFilter(this);
  column->addLayout(block1);

  auto* block2 = new QVBoxLayout;
  block2->setSpacing(kListSpacing);
  heading_ = new QWidget(this);
  auto* heading_row = new QHBoxLayout(heading_);
  heading_row->setContentsMargins(0, 0, 0, 0);
  heading_row->addWidget(kit::caption(QStringLiteral("YOUR CHATS"), brand::clay(), heading_));
  heading_row->addStretch(1);
  browse_ = new QPushButton(heading_);
  browse_->setFlat(true);
  browse_->setFont(kit::font(12));
  connect(browse_, &QPushButton::clicked, this, [this] {
    model_.reset_recent_page();
    model_.set_page(Page::chats);
  });
  heading_row->addWidget(browse_);
  block2->addWidget(heading_);
  list_area_ = new QWidget(this);
  auto* list_column = new QVBoxLayout(list_area_);
  list_column->setContentsMargins(0, 0, 0, 0);
  list_column->setAlignment(Qt::AlignTop);
  chats_ = new ChatList(model_, list_area_);
  chats_->set_action([this](const Chat& chat) { model_.show(chat, Page::chats); });
  list_column->addWidget(chats_);
  empty_ = new EmptyState(list_area_);
  empty_->set(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Your history starts here"),
              QStringLiteral("Open a conversation in Codex or Claude Code. Norvane discovers chats automatically."));
  list_column->addWidget(empty_);
  failure_ = new PageFailureView(list_area_);
  list_column->addWidget(failure_);
  block2->addWidget(list_area_);
  column->addLayout(block2);
  column->addStretch(1);

  connect(&panel_, &Panel::viewStateChanged, this, &OverviewPage::refresh);
  refresh();
}

bool OverviewPage::turbo_available() const {
  const AppSnapshot& s = model_.state();
  const StatusKind kind = s.local.kind();
  return kind == StatusKind::local_indexing || kind == StatusKind::local_indexing_failed ||
         (kind == StatusKind::search_service_starting && s.turbo.enabled);
}

void OverviewPage::refresh() {
  refresh_status();
  refresh_details();
  report_heights();
  refresh_list();
}

void OverviewPage::refresh_status() {
  const std::vector<AppStatus> statuses = model_.statuses();
  const AppStatus& status = status_rendering::selected(statuses);
  const StatusProperties properties = status_rendering::properties(status);
  const int kind = static_cast<int>(properties.severity);
  if (kind != indicator_kind_) {
    if (indicator_) indicator_holder_->layout()->removeWidget(indicator_);
    kit::retire(indicator_);
    indicator_kind_ = kind;
    switch (properties.severity) {
      case StatusSeverity::working: indicator_ = new Spinner(indicator_holder_); break;
      case StatusSeverity::normal:
        indicator_ = new SymbolView(QStringLiteral("checkmark.circle"), 13, Tone::secondary, indicator_holder_);
        break;
      case StatusSeverity::attention:
        indicator_ = new SymbolView(QStringLiteral("exclamationmark.triangle.fill"), 13, QColor::fromRgbF(1.0f, 0.584f, 0.0f),
                                    indicator_holder_);
        break;
    }
    indicator_->setObjectName(properties.severity == StatusSeverity::working ? QStringLiteral("working")
                              : properties.severity == StatusSeverity::normal ? QStringLiteral("normal")
                                                                              : QStringLiteral("attention"));
    indicator_holder_->layout()->addWidget(indicator_);
  }
  status_title_->set_full_text(QString::fromStdString(status_rendering::copy(status).title));
  status_action_->setVisible(properties.action.has_value());
  if (properties.action) status_action_->setText(QString::fromUtf8(properties.action->button_title()));
  const bool turbo = model_.state().turbo.enabled && turbo_available();
  bolt_->setVisible(turbo);
  shine_->setVisible(turbo);
  shine_->set_expanded(panel_.show_status_details());
  section_->refresh();
  const int vertical = panel_.status_vertical_padding();
  status_frame_->layout()->setContentsMargins(panel_.status_horizontal_padding(), vertical,
                                              panel_.status_horizontal_padding(), vertical);
}

void OverviewPage::refresh_details() {
  const AppSnapshot& s = model_.state();
  const bool available = turbo_available();
  const StatusKind kind = s.local.kind();
  local_->set(status_details_data(model_, QStringLiteral("ON THIS COMPUTER"), QStringLiteral("internaldrive"),
                                  app_status::Local{s.local},
                                  available ? std::optional(turbo_presentation(s.turbo)) : std::nullopt, s.turbo.enabled,
                                  kind == StatusKind::local_indexing || kind == StatusKind::local_indexing_failed));
  const bool cloud = s.upload_all();
  service_divider_->setVisible(cloud);
  service_->setVisible(cloud);
  if (cloud) {
    service_->set(status_details_data(model_, QStringLiteral("ONLINE COPIES"), QStringLiteral("cloud"),
                                      app_status::Service{s.upload}, std::nullopt, std::nullopt, false));
  }
  const bool cleanup = cloud && model_.can_use_remote();
  cleanup_divider_->setVisible(cleanup);
  cleanup_->setVisible(cleanup);
  if (cleanup) {
    const CleanupCopy copy = cleanup_copy(s.cleanup);
    cleanup_->set(QStringLiteral("ON THIS COMPUTER"), QStringLiteral("internaldrive"), copy.title, copy.detail,
                  model_.fields().large_text);
    const bool active = s.cleanup.kind() == CleanupState::Kind::removing || s.cleanup.kind() == CleanupState::Kind::checking;
    cleanup_spinner_->setVisible(active);
    cleanup_button_->setText(active ? QStringLiteral("View") : QStringLiteral("Review"));
  }
  const bool agents = !model_.agent_setup_hosts().empty();
  agents_divider_->setVisible(agents);
  agents_->setVisible(agents);
}

void OverviewPage::report_heights() {
  // Measured at the width the section has: wrapped texts are taller in the narrower width a bare
  // size hint assumes, which would leave an empty band under the list.
  auto height = [](const QWidget* section) {
    const int width = section->width();
    if (width > 0 && section->hasHeightForWidth()) return section->heightForWidth(width);
    return section->sizeHint().height();
  };
  panel_.report_overview_heights({{QStringLiteral("mode"), height(mode_)},
                                  {QStringLiteral("status"), height(section_)},
                                  {QStringLiteral("heading"), height(heading_)}});
}

void OverviewPage::refresh_list() {
  const AppSnapshot& s = model_.state();
  browse_->setText("Browse all (" + QString::fromStdString(format_count(s.catalog_total)) + ")");
  list_height_ = overview_fit::available(panel_.viewport_height(), panel_.overview_heights(),
                                         panel_.status_vertical_padding());
  const std::int64_t fit = overview_fit::fit(list_height_);
  list_area_->setFixedHeight(static_cast<int>(list_height_));

  // A failed page shows why, or the list would wait for a catalog that never comes.
  if (s.chat_page.error && !s.chat_page.loading) form_ = ListForm::failed;
  else if (!s.catalog_loaded || s.chat_page.loading) form_ = ListForm::loading;
  else form_ = s.chats.empty() ? ListForm::empty : ListForm::chats;
  chats_->setVisible(form_ == ListForm::chats);
  empty_->setVisible(form_ == ListForm::empty);
  failure_->setVisible(form_ == ListForm::failed);
  if (form_ == ListForm::failed) failure_->set(*s.chat_page.error, false);
  if (skeleton_) skeleton_->setVisible(form_ == ListForm::loading);
  shown_rows_ = 0;
  // A candidate is measured at the list's width: titles wrap there, and a bare size hint, which
  // assumes a wider list, would let in rows that the layout then squeezes.
  auto height = [this](QWidget* candidate) {
    const int width = list_area_->contentsRect().width();
    if (width > 0 && candidate->hasHeightForWidth()) return candidate->heightForWidth(width);
    return candidate->sizeHint().height();
  };

  if (form_ == ListForm::loading) {
    // The largest candidate that fits, else the last (zero items, which still draws one row).
    std::int64_t k = overview_fit::loading_rows(fit, s.chat_page.size);
    for (;; --k) {
      if (skeleton_) list_area_->layout()->removeWidget(skeleton_);
      kit::retire(skeleton_);
      skeleton_ = new ListLoadingState(QStringLiteral("Finding chats…"), static_cast<int>(k), ListSkeletonStyle::chat,
                                       list_area_);
      list_area_->layout()->addWidget(skeleton_);
      if (k == 0 || height(skeleton_) <= list_height_) break;
    }
    shown_rows_ = skeleton_->row_count();
  } else if (form_ == ListForm::chats) {
    const std::int64_t n = overview_fit::chat_rows(fit, static_cast<std::int64_t>(s.chats.size()));
    for (std::int64_t k = n;; --k) {
      chats_->set_chats(std::vector<Chat>(s.chats.begin(), s.chats.begin() + k), true, true);
      if (k == 0 || height(chats_) <= list_height_) break;
    }
    shown_rows_ = static_cast<int>(chats_->rows().size());
  }
}

bool OverviewPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == status_frame_ && event->type() == QEvent::Resize) {
    shine_->setGeometry(status_frame_->rect());
    shine_->raise();
  }
  return PanelPage::eventFilter(watched, event);
}

}  // namespace norvane::ui
