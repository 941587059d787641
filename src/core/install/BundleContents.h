#pragma once

#include "core/install/ApkInspection.h"

#include <QList>
#include <QString>

namespace lumivo {

// What an app bundle (.apks of bundletool or SAI, .xapk, .apkm) holds, read in place: nothing unpacked.
struct BundleContents {
    QString file;
    QList<ApkFacts> apks; // every part the device may take: the bases and splits, with their entries
    struct Obb {
        QString entry; // inside the bundle
        QString name;  // its file name on the device, in /sdcard/Android/obb/PACKAGE/
        qint64 size = 0;
    };
    QList<Obb> obbs; // .xapk: expansion files
    QString package; // of every part
    QString refusal; // a sentence naming the file; empty when the rest holds
    bool ok() const { return refusal.isEmpty(); }
};

bool is_bundle_name(const QString& path);

// What reading the bundles of one drop may inflate in all: an APK compressed inside a bundle is read
// into memory to be opened (bundles keep their APKs stored as a rule).
inline constexpr qint64 DROP_INFLATE_LIMIT = qint64(256) * 1024 * 1024;

// Reads a bundle's directory and each of its APKs' manifests. Refused, naming the file: an archive
// ZipArchive refuses, an encrypted .apkm, no APK, parts of more than one package, a manifest.json that
// names another package than the APKs, compressed APKs larger in all than `*inflate_budget` (what is
// left of it is written back; no budget given: DROP_INFLATE_LIMIT for this bundle alone).
BundleContents inspect_bundle(const QString& path, qint64* inflate_budget = nullptr);

} // namespace lumivo
