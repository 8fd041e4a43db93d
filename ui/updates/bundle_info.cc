#include "ui/updates/bundle_info.h"

namespace norvane::ui {

const BundleInfo& application_bundle() {
  static const BundleInfo bundle = [] {
    BundleInfo info;
    const auto put = [&](const QString& key, const char* value) {
      if (*value != '\0') info.insert(key, QString::fromUtf8(value));
    };
    put(kVersionKey, NORVANE_VERSION);
    put(kFeedUrlKey, NORVANE_UPDATE_FEED_URL);
    put(kPublicKeyKey, NORVANE_UPDATE_PUBLIC_KEY);
    return info;
  }();
  return bundle;
}

}  // namespace norvane::ui
