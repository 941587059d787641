#include "TestPki.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumivo::test {

namespace {

const QStringList EC_KEY{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

QByteArray read_all(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Started with posix_spawnp rather than QProcess: on Linux, Qt 6.4 starts programs with a vfork-like
// clone that ThreadSanitizer's clone interceptor mishandles, which would leave this thread's race
// detection broken for the rest of the test.
QString TestPki::openssl(const QStringList& arguments) {
    std::vector<QByteArray> storage{QByteArrayLiteral("openssl")};
    for (const QString& argument : arguments)
        storage.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    const QByteArray log = QFile::encodeName(path(QStringLiteral("openssl.log")));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return QStringLiteral("cannot start openssl: %1").arg(QString::fromLocal8Bit(std::strerror(spawned)));
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("openssl %1 failed: %2")
            .arg(arguments.join(u' '), QString::fromLocal8Bit(read_all(QFile::decodeName(log))));
    return {};
}

QString TestPki::load(const QString& name, Identity* into) {
    into->certificate = QSslCertificate(read_all(path(name + QStringLiteral(".pem"))), QSsl::Pem);
    into->key = QSslKey(read_all(path(name + QStringLiteral(".key"))), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (into->certificate.isNull() || into->key.isNull())
        return QStringLiteral("cannot load the %1 certificate or key").arg(name);
    return {};
}

QString TestPki::make_leaf(const QString& name, const QString& subject_alt_name, int serial, Identity* into) {
    QFile extensions(path(name + QStringLiteral(".ext")));
    if (!extensions.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1").arg(extensions.fileName());
    extensions.write(QStringLiteral("subjectAltName=%1\n"
                                    "basicConstraints=critical,CA:FALSE\n"
                                    "keyUsage=critical,digitalSignature\n"
                                    "extendedKeyUsage=serverAuth\n")
                         .arg(subject_alt_name)
                         .toUtf8());
    extensions.close();
    QString error = openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")} + EC_KEY +
                            QStringList{QStringLiteral("-keyout"), path(name + QStringLiteral(".key")),
                                        QStringLiteral("-out"), path(name + QStringLiteral(".csr")),
                                        QStringLiteral("-subj"), QStringLiteral("/CN=Lumivo test server")});
    if (error.isEmpty())
        error =
            openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     path(name + QStringLiteral(".csr")), QStringLiteral("-CA"),
                     path(QStringLiteral("ca.pem")), QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                     QStringLiteral("-set_serial"), QString::number(serial), QStringLiteral("-days"),
                     QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName(),
                     QStringLiteral("-out"), path(name + QStringLiteral(".pem"))});
    return error.isEmpty() ? load(name, into) : error;
}

QString TestPki::create() {
    if (!dir_.isValid())
        return QStringLiteral("no temporary directory");
    QString error = openssl(
        QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EC_KEY +
        QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                    path(QStringLiteral("ca.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-subj"), QStringLiteral("/CN=Lumivo Test CA"), QStringLiteral("-addext"),
                    QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                    QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    if (!error.isEmpty())
        return error;
    authority = QSslCertificate(read_all(path(QStringLiteral("ca.pem"))), QSsl::Pem);
    if (authority.isNull())
        return QStringLiteral("cannot load the test authority");

    error = make_leaf(QStringLiteral("loopback"), QStringLiteral("IP:127.0.0.1"), 2, &loopback);
    if (error.isEmpty())
        error = make_leaf(QStringLiteral("other_host"), QStringLiteral("DNS:example.test"), 3, &other_host);
    if (error.isEmpty())
        error = openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EC_KEY +
                        QStringList{QStringLiteral("-keyout"), path(QStringLiteral("self_signed.key")),
                                    QStringLiteral("-out"), path(QStringLiteral("self_signed.pem")),
                                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                    QStringLiteral("/CN=Lumivo self-signed"), QStringLiteral("-addext"),
                                    QStringLiteral("subjectAltName=IP:127.0.0.1")});
    if (error.isEmpty())
        error = load(QStringLiteral("self_signed"), &self_signed);
    return error;
}

} // namespace lumivo::test
