#include "HttpsTestServer.h"
#include "TestPki.h"
#include "core/controller/LumivoController.h"
#include "core/update/UpdateCheck.h"
#include "gui/app/MainWindow.h"
#include "gui/update/UpdateDialog.h"
#include "support/TestHost.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

// The update check as the window runs it, against a local HTTPS server: on the window's own event loop,
// abandoned with the window, and what the server sent shown in the dialog. The check's own cases
// (replies, certificates, redirects, hostile servers, time-outs) are in tests/core/update.

using namespace lumivo;
using lumivo::test::HttpsTestServer;
using namespace Qt::StringLiterals;

namespace {

QByteArray ok(const QByteArray& body) {
    return HttpsTestServer::response(200, "OK", body);
}

UpdateEndpoint endpoint_for(const HttpsTestServer& server, const QSslCertificate& authority) {
    UpdateEndpoint endpoint;
    endpoint.url = server.url();
    endpoint.extra_ca = {authority};
    return endpoint;
}

// The main window with the program's update check, pointed at a local server that takes the
// request and keeps it waiting. The check's error lines are collected.
struct WaitingWindow {
    lumivo::test::ScopedHost host{u"Linux"_s};
    HttpsTestServer server;
    QPointer<QSslSocket> waiting; // the server's end, once the request has arrived
    QStringList lines;
    std::unique_ptr<LumivoController> controller;
    QPointer<MainWindow> app;

    explicit WaitingWindow(const lumivo::test::TestPki& pki)
        : server(pki.loopback), authority_(pki.authority) {}
    // The window goes before the controller it shows.
    ~WaitingWindow() { delete app.data(); }

    bool open() {
        if (!server.listen())
            return false;
        server.set_responder([this](QSslSocket* socket) { waiting = socket; });
        const UpdateEndpoint endpoint = endpoint_for(server, authority_);
        ControllerSetup setup;
        setup.update_check = [this, endpoint](QObject* owner, UpdateAnswer answer) {
            run_update_check(owner, std::move(answer), endpoint,
                             [this](const QString& line) { lines << line; });
        };
        controller = std::make_unique<LumivoController>(std::move(setup));
        app = new MainWindow(controller.get());
        return true;
    }

private:
    QSslCertificate authority_;
};

} // namespace

class TestUpdateInWindow : public QObject {
    Q_OBJECT

    lumivo::test::TestPki pki_;

private Q_SLOTS:
    void initTestCase() {
        const QString error = pki_.create();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The served link decides whether the dialog offers a download; the note falls back to its default.
    void served_metadata_in_the_dialog_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("download_button");
        QTest::addColumn<QString>("note");
        const QString fallback = QStringLiteral("A new version is available.");
        QTest::newRow("url absent") << QByteArray("{\"latest\": \"2.0.1\", \"note\": \"n\"}") << false
                                    << QStringLiteral("n");
        QTest::newRow("url empty") << QByteArray("{\"latest\": \"2.0.1\", \"url\": \"\"}") << false
                                   << fallback;
        QTest::newRow("url http") << QByteArray("{\"latest\": \"2.0.1\", \"url\": \"http://example.test/d\"}")
                                  << true << fallback;
        QTest::newRow("url https") << QByteArray(
                                          "{\"latest\": \"2.0.1\", \"url\": \"https://example.test/d\"}")
                                   << true << fallback;
        QTest::newRow("url file") << QByteArray("{\"latest\": \"2.0.1\", \"url\": \"file:///etc/passwd\"}")
                                  << false << fallback;
        QTest::newRow("note not a text")
            << QByteArray("{\"latest\": \"2.0.1\", \"note\": [\"x\"]}") << false << fallback;
    }

    void served_metadata_in_the_dialog() {
        QFETCH(QByteArray, body);
        QFETCH(bool, download_button);
        QFETCH(QString, note);
        HttpsTestServer server(pki_.loopback);
        QVERIFY(server.listen());
        server.reply_with(ok(body));
        QObject owner;
        bool done = false;
        std::optional<nlohmann::json> metadata;
        QStringList lines;
        run_update_check(
            &owner,
            [&](std::optional<nlohmann::json> answer) {
                metadata = std::move(answer);
                done = true;
            },
            endpoint_for(server, pki_.authority), [&](const QString& line) { lines << line; });
        QTRY_VERIFY_WITH_TIMEOUT(done, 40000);
        QVERIFY(metadata);
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join(u'\n')));

        QList<QUrl> opened;
        QPointer<UpdateDialog> dialog =
            new UpdateDialog(nullptr, *metadata, [&](const QUrl& u) { opened << u; });
        QCOMPARE(dialog->findChild<QPushButton*>(QStringLiteral("downloadButton")) != nullptr,
                 download_button);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("updateNote"))->text(), note);
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
        QVERIFY(opened.isEmpty());
    }

    // The check runs on the window's own event loop: the window goes on while the endpoint keeps it
    // waiting, and a newer version's dialog follows the answer by half a second.
    void the_window_goes_on_while_the_check_waits() {
        WaitingWindow window(pki_);
        QVERIFY(window.open());
        window.app->show();
        QTRY_VERIFY(window.waiting);
        auto ran = std::make_shared<bool>(false);
        QTimer::singleShot(0, window.app.data(), [ran] { *ran = true; });
        QTRY_VERIFY(*ran);
        QVERIFY(window.app->findChildren<UpdateDialog*>().isEmpty());

        QElapsedTimer clock;
        clock.start();
        HttpsTestServer::send_and_close(window.waiting, ok("{\"latest\": \"2.0.1\"}"));
        QTRY_COMPARE_WITH_TIMEOUT(window.app->findChildren<UpdateDialog*>().size(), 1, 5000);
        QVERIFY(clock.elapsed() >= 500);
        QVERIFY2(window.lines.isEmpty(), qPrintable(window.lines.join(u'\n')));
        window.app->close();
        QTRY_VERIFY(window.app.isNull());
    }

    // Closing the window abandons a check still under way: the connection goes, and nothing is printed.
    void a_check_under_way_ends_with_the_window() {
        WaitingWindow window(pki_);
        QVERIFY(window.open());
        QTRY_VERIFY(window.waiting);
        window.app->close();
        QTRY_VERIFY(window.app.isNull());
        // The server's end of the connection goes once the client has dropped it.
        QTRY_VERIFY(window.waiting.isNull());
        QVERIFY2(window.lines.isEmpty(), qPrintable(window.lines.join(u'\n')));
    }
};

QTEST_MAIN(TestUpdateInWindow)
#include "tst_update_in_window.moc"
