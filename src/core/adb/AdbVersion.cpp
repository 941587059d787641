#include "core/adb/AdbVersion.h"

#include <QRegularExpression>

namespace lumivo {

std::optional<int> parse_adb_client_version(QByteArrayView output) {
    static const QRegularExpression version(
        QStringLiteral("\\AAndroid Debug Bridge version 1\\.0\\.(\\d{1,5})[ \\t\\r]*(?:\\n|\\z)"));
    const QRegularExpressionMatch match = version.match(QString::fromUtf8(output));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

QString adb_version_text(int version) {
    return QStringLiteral("1.0.%1").arg(version);
}

MirrorAdb choose_mirror_adb(const QString& bundled_adb, std::optional<int> client_version,
                            std::optional<int> server_version, const std::optional<QString>& server_program,
                            bool windows) {
    if (server_program) {
        QString name = server_program->section(
            QRegularExpression(windows ? QStringLiteral("[\\\\/]") : QStringLiteral("/")), -1);
        if (windows && name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
            name.chop(4);
        if (name.compare(QStringLiteral("adb"), windows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0)
            return {*server_program, {}, {}};
    }
    return {bundled_adb, server_version, client_version};
}

} // namespace lumivo
