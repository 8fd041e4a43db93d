#pragma once

#include <QMetaObject>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>

#include "ui/records/snapshot.h"
#include "ui/records/ui_action.h"
#include "ui/updates/bundle_info.h"
#include "ui/updates/update_framework.h"

namespace norvane::ui {

// The newest check request already served, so each request id is served once per process.
struct UpdateCheckRequests {
  std::uint64_t completed_id = 0;

  // True, taking the request as served, when `updater` carries a request newer than the last one.
  bool consume(const UpdaterState& updater);
};

// The interface's side of the update hand-shake. The service decides when the user may ask for a
// check and carries each request in its snapshot; this component starts the framework's check
// for each new request and reports back, with `updater_status`, whether checks can start.
// Without a valid configuration no framework is ever made and nothing is reported unprompted.
class UpdateController : public QObject {
  Q_OBJECT

 public:
  using Send = std::function<void(const UiAction&)>;
  using MakeFramework = std::function<std::unique_ptr<UpdateFramework>(const BundleInfo&)>;

  // `make` is called only for a valid configuration; by default it makes the feed checker.
  UpdateController(const BundleInfo& bundle, Send send, MakeFramework make = {}, QObject* parent = nullptr);
  ~UpdateController() override;

  // A feed address that is exactly https, and a public key that is standard base64 of 32 bytes.
  static bool has_valid_configuration(const BundleInfo& bundle);

  // Serves a new check request carried by a regular snapshot.
  void apply(const AppSnapshot& snapshot);

  const UpdateCheckRequests& requests() const { return requests_; }
  UpdateFramework* framework() const { return framework_.get(); }

 private:
  void report(bool available);

  UpdateCheckRequests requests_;
  Send send_;
  std::unique_ptr<UpdateFramework> framework_;
  QMetaObject::Connection observation_;
};

}  // namespace norvane::ui
