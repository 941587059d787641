#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

namespace lumivo::test {

// Certificates made for one test run with the openssl command: a private authority and the server
// identities the update-check tests need. Nothing here is trusted by the system.
class TestPki {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
    };

    // Empty string on success, otherwise what went wrong.
    QString create();

    QSslCertificate authority;
    Identity loopback;    // signed by the authority, for IP address 127.0.0.1
    Identity other_host;  // signed by the authority, for the host name example.test only
    Identity self_signed; // for 127.0.0.1, but signed by nobody the client trusts

private:
    QString openssl(const QStringList& arguments);
    QString make_leaf(const QString& name, const QString& subject_alt_name, int serial, Identity* into);
    QString load(const QString& name, Identity* into);
    QString path(const QString& file) const { return dir_.filePath(file); }

    QTemporaryDir dir_;
};

} // namespace lumivo::test
