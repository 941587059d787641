#include "core/install/InstallProtocol.h"

#include <QFileInfo>
#include <QtEndian>

namespace lumivo {

namespace {

// S_IFREG | 0644, the decimal number adb's client sends for an ordinary file.
constexpr int SYNC_FILE_MODE = 0100644;
constexpr qsizetype SYNC_HEADER = 8;

// The words of a package-manager command, joined the way the route wants them.
QByteArray package_service(InstallRoute route, const QList<QByteArray>& words) {
    switch (route) {
    case InstallRoute::abb_exec:
        return QByteArray("abb_exec:package") + '\0' + words.join('\0');
    case InstallRoute::cmd:
        return "exec:cmd package " + words.join(' ');
    case InstallRoute::legacy:
        return "exec:pm " + words.join(' ');
    }
    return {};
}

// adb quotes the options it passes through exec: and leaves its own words bare; abb_exec needs no
// quoting at all, since nothing parses its arguments but the service.
QByteArray option(InstallRoute route, const QByteArray& word) {
    return route == InstallRoute::abb_exec ? word : shell_quote(word);
}

} // namespace

InstallRoute install_route(QByteArrayView features) {
    bool cmd = false;
    for (const QByteArray& feature : features.toByteArray().split(',')) {
        const QByteArray name = feature.trimmed();
        if (name == "abb_exec")
            return InstallRoute::abb_exec;
        cmd = cmd || name == "cmd";
    }
    return cmd ? InstallRoute::cmd : InstallRoute::legacy;
}

QByteArray single_install_service(InstallRoute route, qint64 size) {
    return package_service(route,
                           {option(route, "install"), option(route, "-r"), "-S", QByteArray::number(size)});
}

QByteArray install_create_service(InstallRoute route, qint64 total) {
    return package_service(route, {"install-create", "-S", QByteArray::number(total), option(route, "-r")});
}

QByteArray install_write_service(InstallRoute route, qint64 size, const QByteArray& session,
                                 const QByteArray& name) {
    return package_service(route, {"install-write", "-S", QByteArray::number(size), session, name, "-"});
}

QByteArray install_commit_service(InstallRoute route, const QByteArray& session) {
    return package_service(route, {"install-commit", session});
}

QByteArray install_abandon_service(InstallRoute route, const QByteArray& session) {
    return package_service(route, {"install-abandon", session});
}

std::optional<QByteArray> parse_session_id(QByteArrayView answer) {
    const QByteArray text = answer.toByteArray().trimmed();
    if (!text.startsWith("Success"))
        return std::nullopt;
    const qsizetype open = text.lastIndexOf('[');
    const qsizetype close = text.lastIndexOf(']');
    if (open < 0 || close <= open + 1)
        return std::nullopt;
    const QByteArray id = text.mid(open + 1, close - open - 1);
    bool number = false;
    const qlonglong value = id.toLongLong(&number);
    if (!number || value < 0)
        return std::nullopt;
    return QByteArray::number(value);
}

QByteArray session_file_name(int index, const QString& local_path) {
    QByteArray name = QFileInfo(local_path).fileName().toUtf8();
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '_' || c == '-'))
            c = '_';
    return QByteArray::number(index) + '_' + name;
}

QByteArray shell_quote(QByteArrayView argument) {
    QByteArray quoted = "'";
    for (char c : argument) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + '\'';
}

QByteArray legacy_install_command(const QByteArray& remote_path) {
    return "shell:pm install -r " + shell_quote(remote_path);
}

QByteArray legacy_remove_command(const QByteArray& remote_path) {
    return "shell:rm -f " + shell_quote(remote_path);
}

QByteArray legacy_remote_path(quint64 unique) {
    return "/data/local/tmp/lumivo-install-" + QByteArray::number(unique, 16) + ".apk";
}

QByteArray sync_request(QByteArrayView id, quint32 number) {
    QByteArray request = id.toByteArray().leftJustified(4, '\0', true);
    char little[4];
    qToLittleEndian(number, little);
    return request + QByteArray(little, 4);
}

std::optional<QByteArray> sync_send(const QByteArray& remote_path) {
    const QByteArray path_and_mode = remote_path + ',' + QByteArray::number(SYNC_FILE_MODE);
    if (remote_path.isEmpty() || path_and_mode.size() > SYNC_PATH_LIMIT)
        return std::nullopt;
    return sync_request("SEND", static_cast<quint32>(path_and_mode.size())) + path_and_mode;
}

SyncStatus read_sync_status(QByteArrayView buffer) {
    SyncStatus status;
    if (buffer.size() < SYNC_HEADER)
        return status;
    const QByteArrayView id = buffer.first(4);
    const quint32 length = qFromLittleEndian<quint32>(buffer.data() + 4);
    if (id == "OKAY") {
        status.progress = ReadProgress::complete;
        status.okay = true;
        status.consumed = SYNC_HEADER;
        return status;
    }
    if (id != "FAIL" || length > ADB_REPLY_LIMIT_BYTES) {
        status.progress = ReadProgress::malformed;
        status.error = QStringLiteral("a sync answer that is neither OKAY nor FAIL");
        return status;
    }
    if (buffer.size() < SYNC_HEADER + qsizetype(length))
        return status;
    status.progress = ReadProgress::complete;
    status.message = QString::fromUtf8(buffer.sliced(SYNC_HEADER, length));
    status.consumed = SYNC_HEADER + length;
    return status;
}

} // namespace lumivo
