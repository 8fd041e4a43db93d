#pragma once

#include <QString>
#include <QVariantMap>

namespace norvane::ui {

// The program's own settings, by the names update tooling knows them.
inline const QString kVersionKey = QStringLiteral("CFBundleShortVersionString");
inline const QString kFeedUrlKey = QStringLiteral("SUFeedURL");
inline const QString kPublicKeyKey = QStringLiteral("SUPublicEDKey");

// What the build says about this program; a value the build leaves empty is absent.
using BundleInfo = QVariantMap;
const BundleInfo& application_bundle();

}  // namespace norvane::ui
