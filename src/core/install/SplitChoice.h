#pragma once

#include "core/install/ApkInspection.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lumivo {

// What a bundle's split choice needs to know of a device, as it answers.
struct DeviceProfile {
    int sdk = 0;      // ro.build.version.sdk; 0 unknown
    QStringList abis; // ro.product.cpu.abilist, preferred first ("arm64-v8a", …)
    int density = 0;  // dpi, `wm density` (an override wins over the physical density); 0 unknown
    QString language; // of persist.sys.locale, else ro.product.locale ("fr" of "fr-FR"); empty unknown
};

// The parsers of those answers (getprop's line, `wm density`'s lines).
int parse_sdk(const QByteArray& answer);
QStringList parse_abi_list(const QByteArray& answer);
int parse_wm_density(const QByteArray& answer);
QString parse_language(const QByteArray& persist_locale, const QByteArray& product_locale);
// Android's density bucket for `dpi`: ldpi, mdpi, tvdpi, hdpi, xhdpi, xxhdpi, xxxhdpi.
QString density_bucket(int dpi);

struct SplitChoice {
    QList<ApkFacts> chosen; // the base first
    int offered = 0;        // the bundle's parts considered
    QStringList reasons;    // one line per part left out or taken, for the install log
    QString refusal;        // a sentence when nothing fits
    bool ok() const { return refusal.isEmpty(); }
    // "3 of 11 parts for this phone"
    QString summary() const;
};

// The parts of a bundle that fit `device`: for each module (the base, each feature), the variant of the
// highest minSdkVersion the device runs, the device's first ABI that the bundle offers, the density
// bucket nearest the device's (the next larger first), the device's language; splits of any other kind
// always. Named bundle's file in refusals.
SplitChoice choose_splits(const QList<ApkFacts>& parts, const DeviceProfile& device);

} // namespace lumivo
