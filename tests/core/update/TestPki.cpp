/*
 * Loads the test authority and three server identities from PEM files in the directory
 * LUMIVO_TEST_PKI_DIR. create() stops at the first one that fails and returns its message, and
 * identities after it stay empty.
 */
#include "TestPki.h"

#include <QFile>

namespace lumivo::test {

namespace {

// A file that cannot be opened reads as empty, which then gives a null certificate or key for the
// caller to notice.
QByteArray read_all(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString path(const QString& file) {
    return QStringLiteral(LUMIVO_TEST_PKI_DIR "/") + file;
}

} // namespace

QString TestPki::load(const QString& name, Identity* into) {
    into->name = name;
    into->certificate = QSslCertificate(read_all(path(name + QStringLiteral(".pem"))), QSsl::Pem);
    into->chain = QSslCertificate::fromData(read_all(path(name + QStringLiteral("-chain.pem"))), QSsl::Pem);
    into->key =
        QSslKey(read_all(path(name + QStringLiteral(".key"))), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    // value(0) of an empty chain is a null certificate, so this catches a missing chain as well as
    // one that does not start with the server's own certificate.
    if (into->certificate.isNull() || into->key.isNull() || into->chain.value(0) != into->certificate)
        return QStringLiteral("cannot load the %1 certificate or key from %2").arg(name, path(QString()));
    return {};
}

QString TestPki::create() {
    authority = QSslCertificate(read_all(path(QStringLiteral("ca.pem"))), QSsl::Pem);
    if (authority.isNull())
        return QStringLiteral("cannot load the test authority from %1").arg(path(QString()));
    QString error = load(QStringLiteral("loopback"), &loopback);
    if (error.isEmpty())
        error = load(QStringLiteral("other_host"), &other_host);
    if (error.isEmpty())
        error = load(QStringLiteral("self_signed"), &self_signed);
    return error;
}

} // namespace lumivo::test
