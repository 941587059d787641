#pragma once

#include "core/install/ApkInspection.h"
#include "core/install/BundleContents.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// What a drop or a choice of several APKs means, as a pure function of their manifests.
struct AppGrouping {
    QList<QList<ApkFacts>> apps; // one install each: the base first, then its splits as given
    QString refusal;             // a sentence naming the file and why; empty when `apps` holds
    bool ok() const { return refusal.isEmpty(); }
};

// The APKs of one package (one base, its splits) make one app; APKs of different packages make one app
// each, in the order first seen. Refused before anything is sent, as a phone would refuse the set: two
// bases of one package, a split without its base, a split given twice, a split of another versionCode
// than its base.
AppGrouping group_apks(const QList<ApkFacts>& apks);

// What a drop or a choice of files comes to, the files read: the apps made of APKs (group_apks), and
// each bundle alone (its parts are chosen once the device has said what it is). Refused, before
// anything is sent, when a file is no app or the APKs do not make whole apps.
struct InstallPlan {
    QList<QList<ApkFacts>> apps;
    QList<BundleContents> bundles; // as read here: the install does not read them again
    QString refusal;
    bool ok() const { return refusal.isEmpty(); }
};
InstallPlan plan_installs(const QStringList& files);

// Why a device at `device_sdk` (ro.build.version.sdk; 0 when unknown, which never refuses) cannot take
// `app`: an APK's minSdkVersion above it. Names the file.
std::optional<QString> sdk_refusal(const QList<ApkFacts>& app, int device_sdk);

} // namespace lumivo
