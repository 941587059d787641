#pragma once

#include <QByteArrayView>
#include <QString>

namespace lumivo {

// What an install needs to know of an app from its AndroidManifest.xml, in Android's compiled (binary)
// XML form as an APK carries it.
struct ManifestFacts {
    QString package;
    QString split; // empty for a base APK
    qint64 version_code = 0;
    int min_sdk = 1;      // Android's own default when the manifest names none
    QString min_sdk_text; // a preview's code name ("UpsideDownCake") when it named one, else empty
};

struct ManifestReading {
    ManifestFacts facts;
    QString error; // empty when `facts` holds what the manifest says
    bool ok() const { return error.isEmpty(); }
};

// The compiled manifest is untrusted input (any file can be dropped): larger than this is refused.
inline constexpr qsizetype MANIFEST_SIZE_LIMIT = 4 * 1024 * 1024;

// Reads the package, split, versionCode and minSdkVersion out of a compiled manifest, and nothing
// else. Every offset and length in it is checked against the bytes given, the number of elements and
// the depth are bounded, and whatever is not as Android writes it is refused with a plain reason.
ManifestReading read_binary_manifest(QByteArrayView bytes);

} // namespace lumivo
