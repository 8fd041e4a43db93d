#pragma once

#include <QObject>

namespace norvane::ui {

// What the interface uses of an update framework: whether a check can start now (announced on
// every change), and a check the user asked for, which the framework shows in its own windows.
class UpdateFramework : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~UpdateFramework() override;

  virtual bool can_check() const = 0;
  virtual void check_for_updates() = 0;

 signals:
  void canCheckChanged(bool can_check);
};

}  // namespace norvane::ui
