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

// Reads a bundle's directory and each of its APKs' manifests. Refused, naming the file: an archive
// ZipArchive refuses, an encrypted .apkm, no APK, parts of more than one package, a manifest.json that
// names another package than the APKs.
BundleContents inspect_bundle(const QString& path);

} // namespace lumivo
