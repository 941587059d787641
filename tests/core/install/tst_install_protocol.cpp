#include "core/install/InstallProtocol.h"

#include <QTest>

using namespace lumivo;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(lumivo::InstallRoute)

namespace {

// abb_exec's arguments are split by NULs; the tables write them as '|'.
QByteArray nuls(QByteArray text) {
    return text.replace('|', '\0');
}

QByteArray le32(quint32 n) {
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>((n >> shift) & 0xff);
    return bytes;
}

} // namespace

class TestInstallProtocol : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void routes_data() {
        QTest::addColumn<QByteArray>("features");
        QTest::addColumn<InstallRoute>("route");
        QTest::newRow("Android 10 and later")
            << QByteArray("shell_v2,cmd,stat_v2,abb,abb_exec,apex") << InstallRoute::abb_exec;
        QTest::newRow("abb_exec alone") << QByteArray("abb_exec") << InstallRoute::abb_exec;
        QTest::newRow("Android 7 to 9") << QByteArray("shell_v2,cmd,stat_v2") << InstallRoute::cmd;
        QTest::newRow("spaces and a trailing line") << QByteArray(" shell_v2 , cmd \n") << InstallRoute::cmd;
        QTest::newRow("abb without abb_exec") << QByteArray("cmd,abb") << InstallRoute::cmd;
        QTest::newRow("older") << QByteArray("shell_v2") << InstallRoute::legacy;
        QTest::newRow("a name that only starts as cmd") << QByteArray("cmdx,xcmd") << InstallRoute::legacy;
        QTest::newRow("none") << QByteArray() << InstallRoute::legacy;
    }
    void routes() {
        QFETCH(QByteArray, features);
        QFETCH(InstallRoute, route);
        QCOMPARE(install_route(features), route);
    }

    void services_data() {
        QTest::addColumn<QByteArray>("service");
        QTest::addColumn<QByteArray>("expected");
        using R = InstallRoute;
        QTest::newRow("one file, cmd")
            << single_install_service(R::cmd, 1234) << QByteArray("exec:cmd package 'install' '-r' -S 1234");
        QTest::newRow("one file, abb_exec")
            << single_install_service(R::abb_exec, 1234) << nuls("abb_exec:package|install|-r|-S|1234");
        QTest::newRow("one file of 5 GB") << single_install_service(R::cmd, 5'000'000'000)
                                          << QByteArray("exec:cmd package 'install' '-r' -S 5000000000");
        QTest::newRow("create, cmd") << install_create_service(R::cmd, 300)
                                     << QByteArray("exec:cmd package install-create -S 300 '-r'");
        QTest::newRow("create, abb_exec")
            << install_create_service(R::abb_exec, 300) << nuls("abb_exec:package|install-create|-S|300|-r");
        QTest::newRow("create, pm") << install_create_service(R::legacy, 300)
                                    << QByteArray("exec:pm install-create -S 300 '-r'");
        QTest::newRow("write, cmd") << install_write_service(R::cmd, 100, "77", "0_base.apk")
                                    << QByteArray("exec:cmd package install-write -S 100 77 0_base.apk -");
        QTest::newRow("write, abb_exec") << install_write_service(R::abb_exec, 100, "77", "0_base.apk")
                                         << nuls("abb_exec:package|install-write|-S|100|77|0_base.apk|-");
        QTest::newRow("write, pm") << install_write_service(R::legacy, 100, "77", "1_split.apk")
                                   << QByteArray("exec:pm install-write -S 100 77 1_split.apk -");
        QTest::newRow("commit, cmd") << install_commit_service(R::cmd, "77")
                                     << QByteArray("exec:cmd package install-commit 77");
        QTest::newRow("commit, abb_exec")
            << install_commit_service(R::abb_exec, "77") << nuls("abb_exec:package|install-commit|77");
        QTest::newRow("abandon, cmd")
            << install_abandon_service(R::cmd, "77") << QByteArray("exec:cmd package install-abandon 77");
        QTest::newRow("abandon, pm") << install_abandon_service(R::legacy, "77")
                                     << QByteArray("exec:pm install-abandon 77");
        QTest::newRow("pm install of a pushed copy")
            << legacy_install_command("/data/local/tmp/lumivo-install-ab12.apk")
            << QByteArray("shell:pm install -r '/data/local/tmp/lumivo-install-ab12.apk'");
        QTest::newRow("rm of a pushed copy")
            << legacy_remove_command("/data/local/tmp/lumivo-install-ab12.apk")
            << QByteArray("shell:rm -f '/data/local/tmp/lumivo-install-ab12.apk'");
        QTest::newRow("the copy's name")
            << legacy_remote_path(0xab12) << QByteArray("/data/local/tmp/lumivo-install-ab12.apk");
        QTest::newRow("a quote quoted") << shell_quote("it's") << QByteArray("'it'\\''s'");
        QTest::newRow("nothing quoted") << shell_quote("") << QByteArray("''");
        QTest::newRow("a session file's name") << session_file_name(2, u"/home/me/My App (1) $HOME;rm.apk"_s)
                                               << QByteArray("2_My_App__1___HOME_rm.apk");
        QTest::newRow("a session file's name, not ASCII") << session_file_name(0, u"/tmp/приложение.apk"_s)
                                                          << QByteArray("0_") + QByteArray(20, '_') + ".apk";
    }
    void services() {
        QFETCH(QByteArray, service);
        QFETCH(QByteArray, expected);
        QCOMPARE(service, expected);
    }

    void session_ids_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("id"); // empty: none
        QTest::newRow("created") << QByteArray("Success: created install session [1234]\n")
                                 << QByteArray("1234");
        QTest::newRow("CRLF") << QByteArray("Success: created install session [7]\r\n") << QByteArray("7");
        QTest::newRow("failure") << QByteArray("Failure [INSTALL_FAILED_INTERNAL_ERROR]\n") << QByteArray();
        QTest::newRow("empty brackets") << QByteArray("Success: created install session []") << QByteArray();
        QTest::newRow("not a number") << QByteArray("Success: created install session [abc]") << QByteArray();
        QTest::newRow("negative") << QByteArray("Success: created install session [-1]") << QByteArray();
        QTest::newRow("nothing") << QByteArray() << QByteArray();
    }
    void session_ids() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, id);
        const std::optional<QByteArray> parsed = parse_session_id(answer);
        QCOMPARE(parsed.value_or(QByteArray()), id);
        QCOMPARE(parsed.has_value(), !id.isEmpty());
    }

    void sync_requests() {
        QCOMPARE(sync_request("DATA", 65536), QByteArray("DATA") + le32(65536));
        QCOMPARE(sync_request("DONE", 0x01020304), QByteArray("DONE\x04\x03\x02\x01"));
        QCOMPARE(sync_request("QUIT", 0), QByteArray("QUIT") + le32(0));
        const QByteArray path = "/data/local/tmp/lumivo-install-1.apk";
        const QByteArray path_and_mode = path + ",33188"; // S_IFREG | 0644 in decimal, as adb sends it
        QCOMPARE(sync_send(path), QByteArray("SEND") + le32(quint32(path_and_mode.size())) + path_and_mode);
        QCOMPARE(sync_send("/" + QByteArray(1018, 'a')), std::nullopt); // with ",33188": 1025 bytes
        QVERIFY(sync_send("/" + QByteArray(1017, 'a')));
        QCOMPARE(sync_send({}), std::nullopt);
    }

    void sync_statuses_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("progress");
        QTest::addColumn<bool>("okay");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("consumed");
        const int incomplete = int(ReadProgress::incomplete), complete = int(ReadProgress::complete),
                  malformed = int(ReadProgress::malformed);
        QTest::newRow("okay") << QByteArray("OKAY") + le32(0) << complete << true << QString() << 8;
        QTest::newRow("okay and more")
            << QByteArray("OKAY") + le32(0) + "xx" << complete << true << QString() << 8;
        QTest::newRow("fail") << QByteArray("FAIL") + le32(5) + "nope!" << complete << false << u"nope!"_s
                              << 13;
        QTest::newRow("half a header") << QByteArray("FAI") << incomplete << false << QString() << 0;
        QTest::newRow("half a message")
            << QByteArray("FAIL") + le32(5) + "no" << incomplete << false << QString() << 0;
        QTest::newRow("something else")
            << QByteArray("DATA") + le32(0) << malformed << false << QString() << 0;
        QTest::newRow("a message larger than any answer")
            << QByteArray("FAIL") + le32(0x7fffffff) << malformed << false << QString() << 0;
    }
    void sync_statuses() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, progress);
        QFETCH(bool, okay);
        QFETCH(QString, message);
        QFETCH(int, consumed);
        const SyncStatus status = read_sync_status(bytes);
        QCOMPARE(int(status.progress), progress);
        QCOMPARE(status.okay, okay);
        QCOMPARE(status.message, message);
        QCOMPARE(status.consumed, consumed);
    }
};

QTEST_GUILESS_MAIN(TestInstallProtocol)
#include "tst_install_protocol.moc"
