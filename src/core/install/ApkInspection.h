#pragma once

#include "core/install/BinaryManifest.h"

#include <QList>
#include <QString>

namespace lumivo {

class ZipArchive;

// One APK as an install sees it: a file of its own, or an entry of a bundle.
struct ApkFacts {
    QString file;  // the file on this computer
    QString entry; // the APK's name inside `file` when `file` is a bundle, else empty
    qint64 size = 0;
    ManifestFacts manifest;
    // How a sentence names it: the file's name, or the entry's name inside the bundle.
    QString display_name() const;
};

struct ApkInspection {
    ApkFacts facts;
    QString refusal; // a whole sentence naming the file; empty when `facts` holds
    bool ok() const { return refusal.isEmpty(); }
};

// Opens an .apk (after apk_refusal's checks) and reads its manifest; whatever is wrong is a sentence
// that names the file and says why.
ApkInspection inspect_apk(const QString& path);
// The same for an APK opened already (a file, or one kept inside a bundle).
ApkInspection inspect_apk(const ZipArchive& apk, const ApkFacts& where);

} // namespace lumivo
