#pragma once

#include <QAccessible>
#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <map>
#include <vector>

// Qt sends a reader's events only while its platform says a reader listens, and offscreen none
// ever does: every event would be dropped before the handler. The platform's switch is not public;
// these declare the three entry points of Qt's own that turn it.
class QPlatformAccessibility {
 public:
  void setActive(bool active);
};
class QPlatformIntegration {
 public:
  QPlatformAccessibility* accessibility() const;
};
class QGuiApplicationPrivate {
 public:
  static QPlatformIntegration* platform_integration;
};

namespace norvane::ui::testing {

// The events a reader is sent while this lives. A name or description announced as changed is
// checked against the text the reader had: one announced with the same text is a fault.
class ReaderEvents {
 public:
  ReaderEvents() {
    for (QWidget* widget : QApplication::allWidgets()) {
      if (QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget)) {
        for (QAccessible::Text text : {QAccessible::Name, QAccessible::Description}) {
          known_[{widget, text}] = reader->text(text);
        }
      }
    }
    sink_ = this;
    previous_ = QAccessible::installUpdateHandler(&ReaderEvents::record);
    listening(true);
  }
  ~ReaderEvents() {
    listening(false);
    QAccessible::installUpdateHandler(previous_);
    sink_ = nullptr;
  }
  // "Name 'Local privacy settings'" for each name or description announced again unchanged.
  const QStringList& unchanged() const { return unchanged_; }
  int count(QAccessible::Event type) const { return int(std::count(types_.begin(), types_.end(), type)); }
  // The values announced for `object`, in order.
  QStringList values(QObject* object) const { return values_.value(object); }

 private:
  static void listening(bool on) { QGuiApplicationPrivate::platform_integration->accessibility()->setActive(on); }
  static void record(QAccessibleEvent* event) { sink_->take(event); }
  void take(QAccessibleEvent* event) {
    types_.push_back(event->type());
    if (event->type() == QAccessible::ValueChanged) {
      values_[event->object()] << static_cast<QAccessibleValueChangeEvent*>(event)->value().toString();
    }
    const bool name = event->type() == QAccessible::NameChanged;
    if (!name && event->type() != QAccessible::DescriptionChanged) return;
    QAccessibleInterface* reader = event->accessibleInterface();
    if (reader == nullptr) return;
    const QAccessible::Text kind = name ? QAccessible::Name : QAccessible::Description;
    const QString text = reader->text(kind);
    const auto known = known_.find({event->object(), kind});
    if (known != known_.end() && known->second == text) {
      unchanged_ << (name ? QStringLiteral("Name '") : QStringLiteral("Description '")) + text + "'";
    }
    known_[{event->object(), kind}] = text;
  }

  static inline ReaderEvents* sink_ = nullptr;
  QAccessible::UpdateHandler previous_ = nullptr;
  std::map<std::pair<QObject*, QAccessible::Text>, QString> known_;
  std::vector<QAccessible::Event> types_;
  QMap<QObject*, QStringList> values_;
  QStringList unchanged_;
};

}  // namespace norvane::ui::testing
