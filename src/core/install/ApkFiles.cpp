#include "core/install/ApkFiles.h"

#include "core/install/BundleContents.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

namespace lumivo {

namespace {

using namespace Qt::StringLiterals;

// Every ZIP archive, and so every APK, starts with a local file header.
constexpr QByteArrayView ZIP_MAGIC("PK\x03\x04", 4);
// An answer that is no verdict (a Java stack trace, say) is cut here: a popup shows a sentence, not a log.
constexpr qsizetype UNKNOWN_ANSWER_LIMIT = 400;

bool has_suffix(const QString& path, QLatin1StringView suffix) {
    return path.endsWith(suffix, Qt::CaseInsensitive);
}

QString one_line(const QString& text) {
    QString line = text.simplified();
    if (line.size() > UNKNOWN_ANSWER_LIMIT)
        line = line.left(UNKNOWN_ANSWER_LIMIT - 1) + u'…';
    return line;
}

bool is_code(QStringView text) {
    static const QRegularExpression code(u"^[A-Z0-9_-]+$"_s);
    return !text.isEmpty() && code.match(text).hasMatch();
}

} // namespace

QString apk_files_name(const QStringList& files) {
    return files.size() == 1 ? QFileInfo(files.first()).fileName() : u"%1 files"_s.arg(files.size());
}

std::optional<QString> apk_refusal(const QString& path) {
    const QFileInfo info(path);
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    const bool bundle = is_bundle_name(path);
    if (info.isDir())
        return u"%1 is a folder: drop the .apk files inside it instead."_s.arg(name);
    if (!bundle && !has_suffix(path, ".apk"_L1))
        return u"%1 is not an APK: only files ending in .apk, or app bundles (.apks, .xapk, .apkm), can be "
               u"installed."_s.arg(name);
    if (!info.exists())
        return u"%1 is no longer there: it was moved or deleted."_s.arg(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return u"%1 cannot be read (%2)."_s.arg(name, file.errorString());
    if (file.size() == 0)
        return u"%1 is empty, so it holds no app."_s.arg(name);
    if (file.read(ZIP_MAGIC.size()) != ZIP_MAGIC) {
        // APKMirror's protected bundles are sealed, not ZIP archives.
        if (has_suffix(path, ".apkm"_L1))
            return u"%1 is an encrypted APKMirror bundle, which only APKMirror's own installer opens: "
                   u"download "
                   u"the app as an unencrypted bundle or as APKs."_s.arg(name);
        if (bundle)
            return u"%1 is not a real app bundle: a bundle is a ZIP archive, and this file is not one."_s.arg(
                name);
        return u"%1 is not a real APK: an APK is a ZIP archive, and this file is not one."_s.arg(name);
    }
    return std::nullopt;
}

InstallAnswer parse_install_answer(const QByteArray& answer) {
    const QString text = QString::fromUtf8(answer);
    static const QRegularExpression line_break(u"\r?\n|\r"_s);
    const QStringList lines = text.split(line_break);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.startsWith(u"Success"_s)) {
            QString rest = line.mid(7).trimmed();
            if (rest.startsWith(u':'))
                rest = rest.mid(1).trimmed();
            return {true, {}, rest};
        }
        if (line.startsWith(u"Failure ["_s)) {
            // A message may run over several lines before its closing bracket.
            QString inside = QStringList(lines.mid(i)).join(u'\n').trimmed().mid(9);
            if (const qsizetype close = inside.lastIndexOf(u']'); close >= 0)
                inside.truncate(close);
            const qsizetype colon = inside.indexOf(u':');
            const QString code = (colon < 0 ? inside : inside.left(colon)).trimmed();
            if (!is_code(code))
                return {false, {}, one_line(inside)};
            return {false, code, colon < 0 ? QString() : one_line(inside.mid(colon + 1))};
        }
    }
    return {false, {}, one_line(text)};
}

QString install_failure_explanation(const QString& code) {
    static const QHash<QString, QString> explanations = {
        {u"INSTALL_FAILED_VERSION_DOWNGRADE"_s,
         u"A newer version of this app is already installed; uninstall it first to go back to this one."_s},
        {u"INSTALL_FAILED_UPDATE_INCOMPATIBLE"_s,
         u"The installed app was signed by someone else; uninstall it first to install this one."_s},
        {u"INSTALL_PARSE_FAILED_INCONSISTENT_CERTIFICATES"_s,
         u"The installed app was signed by someone else; uninstall it first to install this one."_s},
        {u"INSTALL_FAILED_SHARED_USER_INCOMPATIBLE"_s,
         u"The app shares its identity with an installed app that has a different signature."_s},
        {u"INSTALL_FAILED_BAD_SIGNATURE"_s, u"The app's signature is not valid."_s},
        {u"INSTALL_FAILED_INSUFFICIENT_STORAGE"_s,
         u"The device does not have enough free storage; free some space and try again."_s},
        {u"INSTALL_FAILED_NO_MATCHING_ABIS"_s,
         u"The app is built for a different processor than this device has."_s},
        {u"INSTALL_FAILED_CPU_ABI_INCOMPATIBLE"_s,
         u"The app is built for a different processor than this device has."_s},
        {u"INSTALL_FAILED_OLDER_SDK"_s, u"The app needs a newer version of Android than this device runs."_s},
        {u"INSTALL_FAILED_NEWER_SDK"_s,
         u"The app needs an older version of Android than this device runs."_s},
        {u"INSTALL_FAILED_DEPRECATED_SDK_VERSION"_s,
         u"The app was built for an Android version so old that this device no longer installs it."_s},
        {u"INSTALL_PARSE_FAILED_NOT_APK"_s, u"The file is not a valid APK."_s},
        {u"INSTALL_FAILED_INVALID_APK"_s,
         u"The file is not a valid APK, or a piece of the app is damaged."_s},
        {u"INSTALL_PARSE_FAILED_BAD_MANIFEST"_s, u"The app's manifest is damaged or invalid."_s},
        {u"INSTALL_PARSE_FAILED_MANIFEST_MALFORMED"_s, u"The app's manifest is damaged or invalid."_s},
        {u"INSTALL_PARSE_FAILED_UNEXPECTED_EXCEPTION"_s,
         u"The device could not read the app: the file may be damaged."_s},
        {u"INSTALL_PARSE_FAILED_NO_CERTIFICATES"_s,
         u"The app is not signed, and Android installs only signed apps."_s},
        {u"INSTALL_PARSE_FAILED_CERTIFICATE_ENCODING"_s, u"The app's signature cannot be read."_s},
        {u"INSTALL_FAILED_USER_RESTRICTED"_s,
         u"The device refused to install over USB: allow it on the device (on some phones, \"Install via "
         u"USB\" in the developer options) and try again."_s},
        {u"INSTALL_FAILED_VERIFICATION_FAILURE"_s,
         u"The device's app verification (such as Play Protect) refused the app."_s},
        {u"INSTALL_FAILED_VERIFICATION_TIMEOUT"_s, u"The device's app verification took too long."_s},
        {u"INSTALL_FAILED_TEST_ONLY"_s,
         u"The app is a test-only build, which Android installs only when asked to explicitly."_s},
        {u"INSTALL_FAILED_DUPLICATE_PERMISSION"_s,
         u"Another installed app already defines a permission this app declares."_s},
        {u"INSTALL_FAILED_CONFLICTING_PROVIDER"_s,
         u"Another installed app already uses a content provider name this app declares."_s},
        {u"INSTALL_FAILED_ALREADY_EXISTS"_s, u"The app is already installed."_s},
        {u"INSTALL_FAILED_DUPLICATE_PACKAGE"_s, u"The app is already installed."_s},
        {u"INSTALL_FAILED_MISSING_SPLIT"_s,
         u"The app is split into several APKs and some are missing: drop all of its .apk files together."_s},
        {u"INSTALL_FAILED_MISSING_SHARED_LIBRARY"_s,
         u"The app needs a system library this device does not have."_s},
        {u"INSTALL_FAILED_MISSING_FEATURE"_s, u"The app needs a feature this device does not have."_s},
        {u"INSTALL_FAILED_ABORTED"_s, u"The installation was cancelled on the device."_s},
        {u"INSTALL_FAILED_INTERNAL_ERROR"_s,
         u"The device's package manager hit an internal error; try again, or restart the device."_s},
        {u"INSTALL_FAILED_MEDIA_UNAVAILABLE"_s, u"The storage the app should go to is not available."_s},
        {u"INSTALL_FAILED_INVALID_INSTALL_LOCATION"_s,
         u"The app cannot be installed where it asks to be installed."_s},
    };
    return explanations.value(code);
}

} // namespace lumivo
