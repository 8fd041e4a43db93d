/*
 * Stores the current app snapshot and signals each whole replacement; subscriptions publish
 * through a guarded pointer, so a destroyed source ignores them.
 */
#include "ui/model/snapshot_source.h"

namespace norvane::ui {

SnapshotSource::SnapshotSource(AppSnapshot snapshot, QObject* parent) : QObject(parent), snapshot_(std::move(snapshot)) {}

void SnapshotSource::set_snapshot(AppSnapshot snapshot) {
  snapshot_ = std::move(snapshot);
  emit snapshotChanged();
}

SnapshotSubscription SnapshotSource::make_adapter() { return SnapshotSubscription(this); }

void SnapshotSubscription::publish(AppSnapshot snapshot) {
  if (source_) source_->set_snapshot(std::move(snapshot));
}

}  // namespace norvane::ui
