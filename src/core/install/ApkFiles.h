#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {

// What can be known of an APK file before anything is sent, and what the package manager's answers
// mean, as pure functions: a widget shows these sentences as they are.

// Why `path` cannot be installed, in plain English, or no value when it looks like an APK or an app
// bundle: it must end in ".apk", ".apks", ".xapk" or ".apkm" (any case), be a readable, non-empty file,
// and start as every ZIP archive does (an .apkm that does not is one of APKMirror's encrypted bundles).
std::optional<QString> apk_refusal(const QString& path);

// How a sentence names what one install puts on a device: the file's name, or "N files" for a split set.
QString apk_files_name(const QStringList& files);

// The package manager's verdict as adb prints it.
struct InstallAnswer {
    bool success = false;
    QString code;    // INSTALL_FAILED_..., INSTALL_PARSE_FAILED_...; empty when the answer has none
    QString message; // what follows the code, or, for an answer that is neither, the answer on one line
};

// "Success" (any line of the answer: older package managers print "pkg: PATH" first),
// "Failure [CODE: message]", "Failure [CODE]", or anything else (a crash, an "Error:" line, nothing):
// the last is a failure without a code, shown as adb wrote it, trimmed and on one line.
InstallAnswer parse_install_answer(const QByteArray& answer);

// One plain sentence for a common failure code of the package manager; empty for codes it does not know.
QString install_failure_explanation(const QString& code);

} // namespace lumivo
