#pragma once

#include <QObject>
#include <QPointer>

#include "ui/records/snapshot.h"

namespace norvane::ui {

class SnapshotSubscription;

// Holds the current snapshot; each published snapshot replaces it whole.
class SnapshotSource : public QObject {
  Q_OBJECT

 public:
  explicit SnapshotSource(AppSnapshot snapshot = AppSnapshot::initial(), QObject* parent = nullptr);

  const AppSnapshot& snapshot() const { return snapshot_; }
  void set_snapshot(AppSnapshot snapshot);
  SnapshotSubscription make_adapter();

 signals:
  void snapshotChanged();

 private:
  AppSnapshot snapshot_;
};

// The reader's handle on the source: it never keeps the source (and the model) alive.
class SnapshotSubscription {
 public:
  explicit SnapshotSubscription(SnapshotSource* source) : source_(source) {}
  // Replaces the source's snapshot while the source exists; does nothing after.
  void publish(AppSnapshot snapshot);

 private:
  QPointer<SnapshotSource> source_;
};

}  // namespace norvane::ui
