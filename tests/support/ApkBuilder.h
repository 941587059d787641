#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <utility>

namespace lumivo::test {

// A manifest as the tests write it; `min_sdk` as the XML would say it ("21", or a code name).
struct TestManifest {
    QString package = QStringLiteral("com.example.app");
    QString split;
    qint64 version_code = 1;
    QString min_sdk = QStringLiteral("21");
    bool utf8 = false; // the string pool's encoding: aapt writes UTF-16, aapt2 UTF-8
};

// Android's compiled XML for `manifest`, written here from the format's description (ResourceTypes.h),
// not by the reader under test: a <manifest> with package, split and android:versionCode, and a
// <uses-sdk> with android:minSdkVersion, with the framework's attribute ids in a resource map.
QByteArray binary_manifest(const TestManifest& manifest);

struct ZipItem {
    QString name;
    QByteArray bytes;
    bool stored = false; // kept uncompressed, as APKs inside bundles usually are
};
// Writes a ZIP archive of `items` with libzip; false when it could not.
bool write_zip(const QString& path, const QList<ZipItem>& items);
// The bytes of such an archive.
QByteArray zip_bytes(const QList<ZipItem>& items);

// `zip` (one written by write_zip) with every central directory record pointing at the first entry's
// local header: records that share one body, which libzip accepts.
QByteArray sharing_first_body(const QByteArray& zip);
// Writes, without libzip, an archive of `entries` empty stored entries (named "e0", "e1", ...), with the
// zip64 end records when `zip64` is set or the count needs them; false when it could not.
bool write_many_entries_zip(const QString& path, qint64 entries, bool zip64 = false);

// An APK of about `size` bytes: the compiled manifest and a stored payload that differs with `seed`.
QByteArray apk_bytes(const TestManifest& manifest, qint64 size = 0, quint32 seed = 1);

// A temporary folder for the archives a test writes (and the files that only pretend to be ones), removed
// with it.
class ArchiveFolder {
public:
    // Writes `bytes` as `name` in the folder; its path, or an empty string when it could not.
    QString write(const QString& name, const QByteArray& bytes) const;

private:
    QTemporaryDir dir_;
};

} // namespace lumivo::test
