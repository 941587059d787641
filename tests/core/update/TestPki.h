#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace lumivo::test {

// The certificates that the build made for the update-check tests (make_test_pki.cmake, with the build
// machine's openssl command): a private authority and the server identities the tests need. Nothing here
// is trusted by the system.
class TestPki {
public:
    struct Identity {
        QString name; // of its files: NAME.pem, NAME-chain.pem, NAME.key
        QSslCertificate certificate;
        QList<QSslCertificate> chain; // what the server presents: the certificate, then its issuer's
        QSslKey key;
    };

    // Empty string on success, otherwise what went wrong.
    QString create();

    QSslCertificate authority;
    Identity loopback;    // signed by the authority, for IP address 127.0.0.1
    Identity other_host;  // signed by the authority, for the host name example.test only
    Identity self_signed; // for 127.0.0.1, but signed by nobody the client trusts

private:
    QString load(const QString& name, Identity* into);
};

} // namespace lumivo::test
