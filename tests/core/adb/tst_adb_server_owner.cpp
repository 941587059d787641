/*
 * Asks adb_server_owner() who listens on a TCP port and checks the answer against listeners the
 * tests open themselves: none at all, a socket inside this process, and a fake server started as a
 * child process. Paths are compared through test::file_identity(), and a missing owner becomes
 * "(none)", so one string comparison covers both outcomes. The child test also follows the owner's
 * end, when the port must lose its owner again.
 */
#include "core/adb/AdbServerOwner.h"

#include "FakeAdbServer.h"

#include "support/TestHost.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

namespace {

// Folds the optional into a string so that QCOMPARE can print both sides when they differ.
QString owner_identity(quint16 port) {
    const std::optional<QString> owner = adb_server_owner(port);
    return owner ? test::file_identity(*owner) : u"(none)"_s;
}

// A port that was free a moment ago.
quint16 free_port() {
    QTcpServer probe;
    // With no port given the system picks one; a failure comes back as 0, which the caller has to
    // rule out.
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    // The number is read before the probe's destructor closes the socket, so nobody is listening
    // there when the caller gets it.
    return probe.serverPort();
}

} // namespace

class TestAdbServerOwner : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips the test functions of the whole class.
    void initTestCase() {
        // Wine 8's TCP table gives every listener the owning process 0.
        if (test::running_under_wine())
            QSKIP("Wine's TCP table names no owning process");
    }

    void a_port_nobody_listens_on_has_no_owner() {
        const quint16 port = free_port();
        QVERIFY(port != 0);
        QVERIFY(!adb_server_owner(port));
    }

    void an_in_process_server_is_this_program() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Declared after dir, so it is destroyed first, while its folder still exists.
        test::FakeAdbServer server(dir.path());
        QVERIFY(server.listen());
        QCOMPARE(owner_identity(server.port()), test::file_identity(QCoreApplication::applicationFilePath()));
    }

    void any_loopback_or_wildcard_listener_is_found_data() {
        QTest::addColumn<QHostAddress>("address");
        QTest::newRow("127.0.0.1") << QHostAddress(QHostAddress::LocalHost);
        QTest::newRow("::1") << QHostAddress(QHostAddress::LocalHostIPv6);
        QTest::newRow("0.0.0.0") << QHostAddress(QHostAddress::AnyIPv4);
        QTest::newRow("::") << QHostAddress(QHostAddress::AnyIPv6);
        QTest::newRow("any, both families") << QHostAddress(QHostAddress::Any);
    }
    void any_loopback_or_wildcard_listener_is_found() {
        QFETCH(QHostAddress, address);
        QTcpServer server;
        // Skips this row alone, for example "::1" on a machine without IPv6.
        if (!server.listen(address))
            QSKIP("this machine cannot listen on that address");
        QCOMPARE(owner_identity(server.serverPort()),
                 test::file_identity(QCoreApplication::applicationFilePath()));
    }

    // Last: a child started through QProcess leaves ThreadSanitizer's race detection off for the rest
    // of the run.
    void a_server_of_another_program_is_named_by_its_path() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
#ifdef Q_OS_WIN
        const QString copy = dir.filePath(u"adb.exe"_s);
#else
        const QString copy = dir.filePath(u"adb"_s);
#endif
        // The copy has a path of its own, so the answer cannot be mistaken for this test program's
        // path.
        QVERIFY(QFile::copy(QStringLiteral(LUMIVO_FAKE_ADB_SERVER), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(copy) | QFileDevice::ExeOwner));
        const QString served = dir.filePath(u"served"_s);
        QVERIFY(QDir().mkpath(served));

        QProcess server;
        server.setProcessChannelMode(QProcess::ForwardedChannels);
        server.start(copy, {served, u"0"_s});
        // Ends the child on an early return from a failed check too; declared after server, it
        // runs before the QProcess is destroyed.
        const auto end_server = qScopeGuard([&server] {
            server.kill();
            server.waitForFinished(10000);
        });
        QVERIFY2(server.waitForStarted(10000), qPrintable(server.errorString()));
        const QString port_file = served + u"/port"_s;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(port_file), 15000);
        QFile file(port_file);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bool ok = false;
        const uint port = file.readAll().toUInt(&ok);
        // The range is checked before the cast to quint16, which would turn 65536 into 0.
        QVERIFY(ok && port > 0 && port <= 0xffff);

        QCOMPARE(owner_identity(static_cast<quint16>(port)), test::file_identity(copy));

        server.kill();
        QVERIFY(server.waitForFinished(10000));
        // Polled, so the port's entry may outlive the process by a moment.
        QTRY_COMPARE_WITH_TIMEOUT(owner_identity(static_cast<quint16>(port)), u"(none)"_s, 5000);
    }
};

QTEST_GUILESS_MAIN(TestAdbServerOwner)
#include "tst_adb_server_owner.moc"
